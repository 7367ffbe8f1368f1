/*
 * Serves one FunctionFS function with two threads. The control thread polls ep0 and a stop
 * descriptor; the data thread runs the session over blocking endpoint reads and writes. The
 * control thread does not touch the session: it raises resets_ under the mutex and signals the
 * data thread, which resets the session itself between two ServeOne calls. Open must succeed
 * before Start, and the destructor ends both threads before it closes the descriptors they use.
 */
#include "usbfront/function_port.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "usbfront/usb_descriptors.h"

namespace velmira::usbfront {

namespace {

constexpr int kWakeSignal = SIGUSR1;

// An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
// signal would not interrupt a blocked read.
void IgnoreWake(int) {}

// The wake signal interrupts blocking endpoint I/O (no SA_RESTART) and does nothing else.
void InstallWakeHandler()
{
    // Signal actions belong to the whole process, so all ports share this one installation.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = IgnoreWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(kWakeSignal, &action, nullptr);
    });
}

// Seconds since boot, as the kernel's messages count them.
std::string Uptime()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    char text[32];
    // Nanoseconds become three padded digits: 5 s and 42000000 ns print as "5.042".
    std::snprintf(text, sizeof text, "%ld.%03ld", static_cast<long>(now.tv_sec), now.tv_nsec / 1000000);
    return text;
}

bool WriteAll(int fd, const std::vector<uint8_t>& blob)
{
    // The blob goes out in a single write; a partial count is a failure and is not continued.
    return ::write(fd, blob.data(), blob.size()) == static_cast<ssize_t>(blob.size());
}

} // namespace

// Adapts the two endpoint descriptors to BulkPipes. It borrows them: FunctionPort opens and closes
// them, so this object must not be used after that close.
class FunctionPort::Pipes final : public BulkPipes {
public:
    Pipes(int in, int out) : in_(in), out_(out) {}
    long Receive(uint8_t* buffer, std::size_t length) override
    {
        const ssize_t n = ::read(out_, buffer, length);
        // A read interrupted by the wake signal also returns -1, so the session sees a reset as a
        // pipe that is down. A zero-length transfer returns 0 and is not an error.
        return n < 0 ? -1 : static_cast<long>(n);
    }
    bool Send(const uint8_t* data, std::size_t length) override
    {
        return ::write(in_, data, length) == static_cast<ssize_t>(length);
    }
    // FunctionFS halts an endpoint when it is used against its direction.
    void StallIn() override
    {
        uint8_t none = 0;
        // An error is the expected result here, so the value is merely consumed.
        if (::read(in_, &none, 0) < 0) {
        }
    }
    void StallOut() override
    {
        const uint8_t none = 0;
        if (::write(out_, &none, 0) < 0) {
        }
    }

private:
    int in_, out_;
};

// The order is fixed by FunctionFS: the endpoint files appear once ep0 has accepted the
// descriptors and then the strings. On failure the half-built port is destroyed, which its
// destructor copes with because unopened descriptors stay -1 and unstarted threads are not
// joinable.
std::unique_ptr<FunctionPort> FunctionPort::Open(const std::string& mountDir, const std::string& interfaceName,
                                                 CommandTarget target, Note note, std::string* error)
{
    InstallWakeHandler();
    std::unique_ptr<FunctionPort> port(new FunctionPort());
    // The note callback runs on the control thread, the data thread and the caller of
    // LeaveNextUnanswered, so it must tolerate concurrent calls.
    port->note_ = std::move(note);
    port->target_ = std::move(target);
    auto fail = [&](const std::string& what) -> std::unique_ptr<FunctionPort> {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    port->ep0_ = ::open((mountDir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (port->ep0_ < 0)
        return fail("cannot open " + mountDir + "/ep0");
    if (!WriteAll(port->ep0_, FunctionDescriptors()))
        return fail("FunctionFS refused the descriptors");
    if (!WriteAll(port->ep0_, FunctionStrings(interfaceName)))
        return fail("FunctionFS refused the strings");
    port->in_ = ::open((mountDir + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    port->out_ = ::open((mountDir + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (port->in_ < 0 || port->out_ < 0)
        return fail("cannot open the bulk endpoints in " + mountDir);
    // Nothing reads this counter back, so one write leaves it readable for good and the control
    // thread's poll cannot miss it.
    port->stop_ = ::eventfd(0, EFD_CLOEXEC);
    port->pipes_ = std::make_unique<Pipes>(port->in_, port->out_);
    // A raw pointer is enough: the port owns the session that holds this lambda, and moving the
    // unique_ptr does not move the port.
    FunctionPort* self = port.get();
    port->session_ = std::make_unique<BotSession>(*port->pipes_, [self](ScsiCommand& command) {
        {
            // busy_ is raised here and cleared in DataLoop after ServeOne returns, so it spans the
            // status wrapper as well as the command itself.
            std::lock_guard lock(self->mutex_);
            self->busy_ = true;
        }
        if (self->trace_) {
            char what[64];
            std::snprintf(what, sizeof what, "command %02X %02X at %s s", command.cdb[0], command.cdb[1],
                          Uptime().c_str());
            self->note_(what);
        }
        return self->target_(command);
    });
    return port;
}

// Call this once: assigning to a std::thread that is still joinable terminates the program.
void FunctionPort::Start()
{
    control_ = std::thread([this] { ControlLoop(); });
    data_ = std::thread([this] { DataLoop(); });
}

FunctionPort::~FunctionPort()
{
    // The flag is set before any wake-up, so a thread that wakes finds it already true.
    stopping_ = true;
    if (stop_ >= 0) {
        const uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) < 0) {
        }
    }
    changed_.notify_all();
    if (data_.joinable()) {
        // The data thread may sit in an endpoint read: wake it until it has ended.
        for (;;) {
            // The signal is repeated every 20 ms because one that lands between the loop's
            // stopping_ test and the blocking read interrupts nothing. The handle stays valid
            // until join, even if the thread has already finished.
            pthread_kill(data_.native_handle(), kWakeSignal);
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return dataEnded_; }))
                break;
        }
        data_.join();
    }
    if (control_.joinable())
        control_.join();
    // Closing comes after both joins; otherwise a thread could use a descriptor number that has
    // been closed or reused.
    for (int fd : {in_, out_, ep0_, stop_})
        if (fd >= 0)
            ::close(fd);
}

void FunctionPort::LeaveNextUnanswered(int opcode)
{
    session_->LeaveNextUnanswered(opcode);
    char what[64];
    // The first format has no conversion, and snprintf ignores the surplus argument.
    std::snprintf(what, sizeof what,
                  opcode < 0 ? "the next command will not be answered" : "the next command %02X will not be answered",
                  opcode);
    note_(what);
}

bool FunctionPort::WaitIdle(int ms)
{
    std::unique_lock lock(mutex_);
    // Returns at once when no command is running, and false if one still is after the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_; });
}

void FunctionPort::ResetTransport()
{
    {
        std::lock_guard lock(mutex_);
        // The count goes up before the signal, so the interrupted data thread finds the reset
        // pending. Being a counter, it lets several resets collapse into one.
        ++resets_;
    }
    changed_.notify_all();
    if (data_.joinable())
        pthread_kill(data_.native_handle(), kWakeSignal);
}

void FunctionPort::HandleSetup(const uint8_t* raw)
{
    ControlSetup setup;
    setup.requestType = raw[0];
    setup.request = raw[1];
    // Setup fields are little-endian: bytes 01 00 at offset 6 give a length of 1.
    setup.value = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    setup.index = static_cast<uint16_t>(raw[4] | raw[5] << 8);
    setup.length = static_cast<uint16_t>(raw[6] | raw[7] << 8);
    uint8_t none = 0;
    switch (AnswerControlRequest(setup)) {
    case ControlAnswer::GetMaxLun: {
        // LUN numbers start at 0, so a highest number of 0 announces a single unit.
        const uint8_t maxLun = 0;
        if (::write(ep0_, &maxLun, 1) < 0) {
        }
        return;
    }
    case ControlAnswer::Reset:
        // The reset is recorded before the status stage, so it is already pending when the host
        // sees its request completed.
        ResetTransport();
        note_("reset by the host");
        if (::read(ep0_, &none, 0) < 0) {  // the status stage: acknowledged
        }
        return;
    case ControlAnswer::Stall:
        // Against the request's direction, FunctionFS stalls ep0.
        if (setup.requestType & 0x80) {
            if (::read(ep0_, &none, 0) < 0) {
            }
        } else if (::write(ep0_, &none, 0) < 0) {
        }
        return;
    }
}

void FunctionPort::ControlLoop()
{
    pollfd fds[2] = {{ep0_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (!stopping_) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stop is tested before ep0, so queued events do not delay the shutdown.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        usb_functionfs_event events[4];
        const ssize_t n = ::read(ep0_, events, sizeof events);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        // One read may return several events: 24 bytes of 12-byte events make two rounds.
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            switch (events[i].type) {
            case FUNCTIONFS_ENABLE:
                ResetTransport();
                note_("connected");
                break;
            case FUNCTIONFS_DISABLE:
                ResetTransport();
                break;
            case FUNCTIONFS_SETUP:
                HandleSetup(reinterpret_cast<const uint8_t*>(&events[i].u.setup));
                break;
            default:
                break;
            }
        }
    }
}

void FunctionPort::DataLoop()
{
    uint64_t seen = 0;
    bool toldSilent = false;
    while (!stopping_) {
        {
            std::lock_guard lock(mutex_);
            // Reset() runs on this thread between commands, as the session requires. If resets_
            // went from 1 to 3 meanwhile, one Reset() covers both.
            if (resets_ != seen) {
                seen = resets_;
                session_->Reset();
                toldSilent = false;
            }
        }
        const BotSession::Outcome outcome = session_->ServeOne();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
        if (outcome == BotSession::Outcome::Served)
            continue;
        // The note appears once per silence; without the flag it would repeat after each timed
        // wait.
        if (outcome == BotSession::Outcome::Silent && !toldSilent) {
            toldSilent = true;
            note_("silent until the host resets the transport (last tag " + std::to_string(session_->LastTag()) + ", at " +
                  Uptime() + " s)");
        }
        // Silent: nothing until a reset. Pipe down: the host is away or resetting; a read
        // blocks again until the function is enabled, but not while a reset is pending.
        std::unique_lock lock(mutex_);
        // The timeout keeps a failing pipe from spinning the loop, with a longer pause while
        // silent. A reset or a stop ends the wait early.
        changed_.wait_for(lock, std::chrono::milliseconds(outcome == BotSession::Outcome::Silent ? 1000 : 20),
                          [&] { return resets_ != seen || stopping_; });
    }
    std::lock_guard lock(mutex_);
    // The destructor's wake loop waits for this flag, so it must be set on the way out.
    dataEnded_ = true;
    changed_.notify_all();
}
} // namespace velmira::usbfront
