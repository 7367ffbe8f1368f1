/*
 * Serves one USB bulk-only command per ServeOne call: reads the command block, moves its data
 * through buffer_ to or from target_, and sends a status carrying the same tag. Commands refused
 * here never reach target_; some leave sense in localSense_ for a following REQUEST SENSE. A block
 * that does not parse, or a command left unanswered on request, sets waitingForReset_, and
 * ServeOne then stays Silent until Reset.
 */
#include "usbfront/bot_session.h"

#include <algorithm>
#include <cstring>

namespace velmira::usbfront {

namespace {

constexpr uint8_t kRequestSense = 0x03;

} // namespace

BotSession::BotSession(BulkPipes& pipes, CommandTarget target, uint8_t maxLun)
    : pipes_(pipes), target_(std::move(target)), maxLun_(maxLun)
{
}

void BotSession::Reset()
{
    waitingForReset_ = false;
    leaveUnanswered_ = kAnswerAll;
}

// `residue` is the part of the announced length that was not moved. A false result here means the
// status itself could not be sent.
BotSession::Outcome BotSession::Finish(const CommandBlockWrapper& cbw, uint32_t residue, CswStatus status)
{
    const auto csw = BuildCsw(cbw.tag, residue, status);
    return pipes_.Send(csw.data(), csw.size()) ? Outcome::Served : Outcome::PipeDown;
}

// The host asked for a data phase the device will not serve: stall its pipe (a data-out
// phase is refused, not read), then the status.
BotSession::Outcome BotSession::RefuseDataPhase(const CommandBlockWrapper& cbw, CswStatus status)
{
    if (cbw.dataLength > 0) {
        if (cbw.dataIn)
            pipes_.StallIn();
        else
            pipes_.StallOut();
    }
    // No byte was moved, so the residue is the whole announced length.
    return Finish(cbw, cbw.dataLength, status);
}

BotSession::Outcome BotSession::FailLocally(const CommandBlockWrapper& cbw, Sense sense)
{
    localSense_ = sense;
    return RefuseDataPhase(cbw, CswStatus::Failed);
}

// Needs localSense_ to be set, which ServeOne checks. The sense is given out once: it is cleared
// even if the send fails.
BotSession::Outcome BotSession::AnswerLocalSense(const CommandBlockWrapper& cbw)
{
    const Sense sense = *localSense_;
    localSense_.reset();
    const uint8_t fixed[18] = {0x70, 0, sense.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, sense.asc, sense.ascq};
    // The smaller limit wins: with 64 bytes announced and 18 in the command block, 18 are sent and
    // the residue is 46. Anything past the 18 sense bytes goes out as zeros.
    const uint32_t length = std::min<uint32_t>(cbw.dataLength, cbw.cdb[4]);
    if (!cbw.dataIn || length == 0)
        return RefuseDataPhase(cbw, CswStatus::Failed);
    buffer_.assign(length, 0);
    std::memcpy(buffer_.data(), fixed, std::min<std::size_t>(length, sizeof fixed));
    if (!pipes_.Send(buffer_.data(), length))
        return Outcome::PipeDown;
    // A length that fills whole packets has no short packet to show the host its end, so the stall
    // does that.
    if (length < cbw.dataLength && length % kPacketSize == 0)
        pipes_.StallIn();
    return Finish(cbw, cbw.dataLength - length, CswStatus::Passed);
}

// False means the pipe failed. A host that sends too little still gives true, with `received`
// below `length`, and the caller must compare the two.
bool BotSession::ReceiveData(uint8_t* data, uint32_t length, uint32_t& received)
{
    received = 0;
    while (received < length) {
        const long n = pipes_.Receive(data + received, length - received);
        if (n < 0)
            return false;
        received += static_cast<uint32_t>(n);
        if (n == 0 || n % static_cast<long>(kPacketSize) != 0)
            break;  // a short packet ends the host's data phase
    }
    return true;
}

BotSession::Outcome BotSession::ServeOne()
{
    if (waitingForReset_)
        return Outcome::Silent;
    uint8_t raw[kPacketSize];
    const long n = pipes_.Receive(raw, sizeof raw);
    if (n < 0)
        return Outcome::PipeDown;
    const auto parsed = ParseCbw({raw, static_cast<std::size_t>(n)});
    // Without a valid block there is no tag to answer, so both pipes are stalled and no status is
    // sent.
    if (!parsed) {
        pipes_.StallIn();
        pipes_.StallOut();
        waitingForReset_ = true;
        return Outcome::Silent;
    }
    const CommandBlockWrapper& cbw = *parsed;
    lastTag_ = cbw.tag;
    // Works once: a negative value other than kAnswerAll hits the next command, another value
    // waits for that operation code. With 0x28 set, commands are served until one starts with
    // 0x28.
    if (const int hang = leaveUnanswered_; hang != kAnswerAll && (hang < 0 || hang == cbw.cdb[0])) {
        leaveUnanswered_ = kAnswerAll;
        waitingForReset_ = true;
        return Outcome::Silent;
    }
    // The length limit must be tested before buffer_ is sized from the host's number.
    if (cbw.cdbLength == 0 || cbw.cdbLength > 16 || cbw.dataLength > kMaxTransfer)
        return RefuseDataPhase(cbw, CswStatus::PhaseError);
    if (cbw.lun > maxLun_)
        return FailLocally(cbw, {0x05, 0x25, 0x00});  // logical unit not supported
    // Must come before localSense_ is cleared below. With no local sense the command goes on to
    // target_ like others.
    if (cbw.cdb[0] == kRequestSense && localSense_)
        return AnswerLocalSense(cbw);
    // The controller takes 12-byte blocks; a longer one must carry nothing past them.
    if (std::any_of(cbw.cdb.begin() + 12, cbw.cdb.end(), [](uint8_t b) { return b != 0; }))
        return FailLocally(cbw, {0x05, 0x24, 0x00});  // invalid field in CDB
    // A new command makes the old local sense stale; a later REQUEST SENSE then gets the target's
    // own.
    localSense_.reset();

    ScsiCommand command;
    std::copy_n(cbw.cdb.begin(), command.cdb.size(), command.cdb.begin());
    command.length = cbw.dataLength;
    command.direction = cbw.dataLength == 0 ? DataDirection::None : cbw.dataIn ? DataDirection::In : DataDirection::Out;
    buffer_.assign(cbw.dataLength, 0);
    command.data = buffer_.empty() ? nullptr : buffer_.data();

    // target_ runs only once all data is in. If 4096 bytes were announced and 1000 came, it is not
    // called and the residue is 3096.
    if (command.direction == DataDirection::Out) {
        uint32_t received = 0;
        if (!ReceiveData(buffer_.data(), cbw.dataLength, received))
            return Outcome::PipeDown;
        if (received < cbw.dataLength)
            return Finish(cbw, cbw.dataLength - received, CswStatus::PhaseError);
    }
    const bool ok = target_(command);
    if (command.direction == DataDirection::In) {
        // After a failure nothing from buffer_ is sent, so the host cannot take its contents for
        // data read.
        if (!ok) {
            pipes_.StallIn();
            return Finish(cbw, cbw.dataLength, CswStatus::Failed);
        }
        if (!pipes_.Send(buffer_.data(), cbw.dataLength))
            return Outcome::PipeDown;
    }
    // All announced data has moved by now, so the residue is 0 even when a data-out command
    // failed.
    return Finish(cbw, 0, ok ? CswStatus::Passed : CswStatus::Failed);
}

} // namespace velmira::usbfront
