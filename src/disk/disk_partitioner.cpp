/*
 * Turns a layout plan into formatted units through commands sent over the port. CreatePartitions
 * and CreateTwoDisks follow the same path: load the card information page, plan the sizes, send
 * the layout commands, build and verify the volumes, then patch the page and write it back.
 * Controller families without that page skip the first and last steps. The page, the area key and
 * the AES switches are members, set early and used by later steps, so the order of calls matters.
 * Failure travels up as false, often with a reason in errorCode_.
 */
#include "disk/disk_partitioner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "disk/card_information.h"
#include "disk/volume_builder.h"
#include "platform/byte_order.h"
#include "platform/log_format.h"
#include "platform/secure_digest.h"

namespace velmira {

namespace {

constexpr uint32_t kCdBlockBytes = 2048;
// 128 sectors are 64 KB, while 16 CD blocks are 32 KB, so writes to a CD-ROM unit use transfers of
// half the size.
constexpr uint32_t kSectorsPerChunk = 128;  // one transfer of 512-byte sectors
constexpr uint32_t kCdBlocksPerChunk = 16;  // one transfer of CD blocks
constexpr uint32_t kWriteRunSectors = 8192; // sectors handed to one unit write
constexpr uint32_t kInfoPageBytes = 2048;

// Bytes behind head stay zero, so callers list just the leading ones. head must not be longer than
// the command block.
UnitCdb MakeCdb(std::initializer_list<uint8_t> head)
{
    UnitCdb cdb{};
    std::copy(head.begin(), head.end(), cdb.begin());
    return cdb;
}

// Ten-byte SCSI read or write: the block address is big-endian in bytes 2 to 5, the block count
// big-endian in bytes 7 and 8. Both count the unit's own blocks, which are 2048 bytes on a CD-ROM
// unit, and the count must fit 16 bits.
UnitCdb TransferCdb(uint8_t op, uint32_t lba, uint32_t blocks)
{
    UnitCdb cdb = MakeCdb({op});
    PutBe32(&cdb[2], lba);
    cdb[7] = static_cast<uint8_t>(blocks >> 8);
    cdb[8] = static_cast<uint8_t>(blocks);
    return cdb;
}

} // namespace

DiskPartitioner::DiskPartitioner(UnitPort& port, uint8_t firmwareVersion, LayoutOptions options)
    : port_(port), version_(firmwareVersion), options_(std::move(options))
{
}

// Returns false so that a failing step can record its reason and leave in one statement.
bool DiskPartitioner::Fail(uint8_t code)
{
    errorCode_ = code;
    return false;
}

bool DiskPartitioner::Send(const UnitCdb& cdb, uint8_t* data, uint32_t length, UnitDirection direction)
{
    return port_.Command(cdb, data, length, direction);
}

// The long parameters convert the callers' 32-bit sector counts, so they match the %ld in the
// formats.
void DiskPartitioner::LogF(const char* format, long a, long b, long c)
{
    port_.Log(StrPrintf(format, a, b, c));
}

// Clears bit 1 of the mode byte, using a different command below version 0x30, then loads the page
// that later steps patch. Success depends on the page transfer and on the USBC mark at its start,
// which keeps an unrelated page from being patched and written back.
bool DiskPartitioner::ReadLayoutState()
{
    uint8_t mode = 0;
    Send(MakeCdb({0xFF, 0x01, 0x01}), &mode, 1, UnitDirection::In);
    const uint8_t cleared = static_cast<uint8_t>(mode & ~2u);
    Send(version_ >= 0x30 ? MakeCdb({0xFF, 0x04, cleared}) : MakeCdb({0xFE, 0x00, cleared}));
    if (!Send(MakeCdb({0xFF, 0x1B}), page_.data(), kInfoPageBytes, UnitDirection::In) ||
        std::memcmp(page_.data(), "USBC", 4) != 0)
        return Fail(kLayoutNoCardInfo);
    return true;
}

bool DiskPartitioner::WriteCardInfo()
{
    const UnitCdb cdb = MakeCdb({0xFF, 0x1C});
    bool ok = Send(cdb, page_.data(), kInfoPageBytes, UnitDirection::Out);
    // This version gets the same page twice, and the second transfer decides the result.
    if (version_ == 0x61)
        ok = Send(cdb, page_.data(), kInfoPageBytes, UnitDirection::Out);
    return ok;
}

// The capacity goes out little-endian in bytes 2 to 5, unlike the big-endian addresses of
// TransferCdb. The second command alone decides the result.
bool DiskPartitioner::SendLayoutCommands(uint32_t capacity)
{
    UnitCdb first = MakeCdb({0xFF, 0x0C});
    Put32(&first[2], capacity);
    Send(first);
    return Send(MakeCdb({0xFF, 0x0E}));
}

// The return value tells whether the inquiry worked; the answer goes to cdrom, which is left
// unchanged on failure. The low five bits of the first inquiry byte are the SCSI device type,
// where 5 is a CD or DVD device.
bool DiskPartitioner::IsCdromUnit(bool& cdrom)
{
    uint8_t inquiry[56] = {};
    if (!Send(MakeCdb({0x12, 0x00, 0x00, 0x00, 0x38}), inquiry, sizeof inquiry, UnitDirection::In))
        return false;
    cdrom = (inquiry[0] & 0x1F) == 5;
    return true;
}

// lba and count are in 512-byte sectors for both kinds of unit. A CD-ROM unit is addressed in
// blocks of four sectors, so both must be multiples of 4 there: lba 128 with count 256 becomes
// block 32 with 64 blocks, sent as four transfers. The first failed transfer ends the write.
bool DiskPartitioner::WriteUnitSectors(uint32_t lba, uint32_t count, const uint8_t* data)
{
    bool cdrom = false;
    if (!IsCdromUnit(cdrom))
        return false;
    if (cdrom) {
        const uint32_t first = lba / 4, blocks = count / 4;
        for (uint32_t i = 0; i < blocks; i += kCdBlocksPerChunk) {
            const uint32_t n = std::min(kCdBlocksPerChunk, blocks - i);
            port_.Log(StrPrintf("Build CDROM (%08X)\r\n", first + i));
            if (!Send(TransferCdb(0x2A, first + i, n), const_cast<uint8_t*>(data) + size_t{i} * kCdBlockBytes,
                      n * kCdBlockBytes, UnitDirection::Out))
                return false;
        }
        return true;
    }
    for (uint32_t i = 0, chunk = 0; i < count; i += kSectorsPerChunk, ++chunk) {
        const uint32_t n = std::min(kSectorsPerChunk, count - i);
        // One line for every 16 transfers is one per 2048 sectors, or 1 MB, which keeps the log
        // short.
        if (chunk % 16 == 0)
            port_.Log(StrPrintf("Build DOS (%08X)\r\n", lba + i));
        if (!Send(TransferCdb(0x2A, lba + i, n), const_cast<uint8_t*>(data) + size_t{i} * kSectorBytes,
                  n * kSectorBytes, UnitDirection::Out))
            return false;
    }
    return true;
}

// Reads the range back in 64 KB pieces and compares them with data, stopping at the first
// difference. A failed read and a mismatch both give false, so the caller can't tell them apart.
bool DiskPartitioner::VerifyUnitSectors(uint32_t lba, uint32_t count, const uint8_t* data)
{
    bool cdrom = false;
    if (!IsCdromUnit(cdrom))
        return false;
    const uint32_t unit = cdrom ? 4 : 1;  // sectors per addressed block
    std::vector<uint8_t> buffer(kSectorsPerChunk * kSectorBytes);
    for (uint32_t i = 0; i < count; i += kSectorsPerChunk) {
        const uint32_t n = std::min(kSectorsPerChunk, count - i);
        const uint32_t blocks = n / unit;
        // Fewer than four sectors left on a CD-ROM unit make no whole block, and WriteUnitSectors
        // doesn't write such a rest either.
        if (blocks == 0)
            break;
        if (!Send(TransferCdb(0x28, (lba + i) / unit, blocks), buffer.data(), blocks * unit * kSectorBytes,
                  UnitDirection::In) ||
            std::memcmp(buffer.data(), data + size_t{i} * kSectorBytes, size_t{blocks} * unit * kSectorBytes) != 0)
            return false;
    }
    return true;
}

// Copies the image from lba onward and returns 0 or a layout code; unlike BuildVolume it leaves
// errorCode_ to the caller. An empty file writes nothing and still returns 0.
int DiskPartitioner::WriteImageFile(uint32_t lba, const std::filesystem::path& path)
{
    bool cdrom = false;
    if (!IsCdromUnit(cdrom))
        return kLayoutUnitInquiryFailed;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return kLayoutIsoNotOpened;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kImageFileBufferBytes]);
    if (!buffer)
        return kLayoutNoImageBuffer;
    const uint32_t unitBytes = cdrom ? kCdBlockBytes : kSectorBytes;
    for (;;) {
        // Zeroing before each read pads the last, partly filled block with zeros instead of bytes
        // from the previous pass.
        std::memset(buffer.get(), 0, kImageFileBufferBytes);
        file.read(reinterpret_cast<char*>(buffer.get()), kImageFileBufferBytes);
        const auto got = static_cast<uint32_t>(file.gcount());
        if (file.bad())  // a read error would leave a shortened image on the unit
            return kLayoutIsoNotOpened;
        // A short last read puts the stream into its fail state, so the next read delivers 0 bytes
        // and the loop ends here.
        if (got == 0)
            return 0;
        // Rounds up to whole blocks: 5000 bytes on a CD-ROM unit become 6144, or 12 sectors. The
        // rounded size stays within the buffer as long as kImageFileBufferBytes is a multiple of
        // the block size.
        const uint32_t bytes = (got + unitBytes - 1) / unitBytes * unitBytes;
        if (!WriteUnitSectors(lba, bytes / kSectorBytes, buffer.get()))
            return kLayoutUnitWriteFailed;
        lba += bytes / kSectorBytes;
    }
}

// Controllers outside the area family have nothing to select, so the call succeeds without sending
// anything. Versions 0x92 and 0x93 also receive areaKey_ as data, so CreatePartitions must have
// filled it first.
bool DiskPartitioner::SelectArea(bool aesOn, uint8_t area)
{
    if (!AreaFamily())
        return true;
    const int keyBits = area == 0 ? options_.publicAesKeyBits : options_.secureAesKeyBits;
    const UnitCdb cdb = MakeCdb({0xFF, 0x33, static_cast<uint8_t>(aesOn ? 1 : 0), area, AesKeySizeCode(keyBits)});
    if (version_ == 0x92 || version_ == 0x93)
        return Send(cdb, areaKey_.data(), static_cast<uint32_t>(areaKey_.size()), UnitDirection::Out);
    return Send(cdb);
}

// Builds a FAT volume for the given sectors, then walks it twice: once to write, once to compare.
// Finish must come after the folder copy and before the first walk.
bool DiskPartitioner::BuildVolume(uint32_t lba, uint32_t sectors, const std::string& label, const std::string& folder)
{
    std::unique_ptr<VolumeBuilder> builder = VolumeBuilder::Create(sectors, label);
    if (!builder)
        return Fail(kLayoutNoRoom);
    builder->SetLogSink([this](const std::string& line) { port_.Log(line); });
    // A folder that could not be copied whole would leave a disk that is not what was
    // ordered: the layout fails with the copy's reason.
    if (!folder.empty() && !builder->CopyFolder(folder))
        return Fail(static_cast<uint8_t>(builder->CopyError()));
    builder->Finish();
    // The files' contents are read from the PC as the sectors are walked: a file that
    // changed or vanished since the copy fails with the copy's reason, not the disk's.
    const auto failWalk = [&](uint8_t diskCode) {
        const int copyError = builder->CopyError();
        return Fail(copyError != 0 ? static_cast<uint8_t>(copyError) : diskCode);
    };
    // The builder numbers sectors from the start of the volume; adding lba moves them to their
    // place on the disk. A run of 8192 sectors is split further by WriteUnitSectors.
    if (!builder->ForEachRun(kWriteRunSectors, [&](uint32_t first, uint32_t count, const uint8_t* bytes) {
            return WriteUnitSectors(lba + first, count, bytes);
        }))
        return failWalk(kLayoutUnitWriteFailed);
    // Starts after the whole volume has been written, so damage done to earlier sectors by later
    // writes is noticed too.
    if (!builder->ForEachRun(kWriteRunSectors, [&](uint32_t first, uint32_t count, const uint8_t* bytes) {
            return VerifyUnitSectors(lba + first, count, bytes);
        }))
        return failWalk(kLayoutVerifyFailed);
    return true;
}

// The transfer commands carry an address but no area, so the selection has to precede the first
// write. lba counts from the start of the disk: the areas of a second unit begin at firstUnit, not
// at 0.
bool DiskPartitioner::BuildArea(uint8_t area, const char* title, uint32_t lba, uint32_t sectors,
                                const std::string& label, const std::string& folder)
{
    port_.Log(title);
    // Contents written into the wrong area would be lost to the user: a failed selection
    // stops the layout.
    if (!SelectArea(area == 0 ? publicAesOn_ : secureAesOn_, area))
        return Fail(kLayoutUnitWriteFailed);
    return BuildVolume(lba, sectors, label, folder);
}

// Checks that need no change to the layout come first: version, key, page, sizes and image file.
// SendLayoutCommands follows, and then the units are filled in ascending sector order. The card
// information is written after the contents, and the password block last, since it may need an
// address from the page.
bool DiskPartitioner::CreatePartitions(const PartitionRequest& rq)
{
    port_.Log("Create Partition\r\n");
    if (version_ < 0x61)
        return Fail(kLayoutNoPartitioning);
    if (version_ == 0x92 || version_ == 0x93) {
        // No layout with a predictable key.
        if (!FillSecureRandom(areaKey_))
            return Fail(kLayoutNoImageBuffer);
    }
    // The key drawn above goes out before the scrambled password. InstallPasswordBlock adds no
    // password for this version, so this packet is where it is handed over.
    if (version_ == 0x93) {
        port_.SetBaudRate(options_.baudRate);
        port_.SendParameterPacket(9, areaKey_);
        const PasswordBytes scrambled = ScrambleA(rq.password, version_);
        port_.SendParameterPacket(5, scrambled);
    }
    // Both switches must be settled before the first BuildArea call, which passes them to
    // SelectArea; InstallPasswordBlock later records the same values.
    publicAesOn_ = (version_ == 0x90 || version_ == 0x94) && options_.publicAesEnable;
    if (publicAesOn_)
        port_.Log("\t### Public Area AES enable ###\r\n");
    secureAesOn_ = (version_ == 0x90 || version_ == 0x92 || version_ == 0x93 || version_ == 0x94) &&
                   options_.secureAesEnable;
    if (secureAesOn_)
        port_.Log("\t### Secure Area AES enable ###\r\n");
    if (!NoCardInfoFamily() && !ReadLayoutState())
        return false;

    const PartitionLayout l = PlanPartitionLayout(rq.capacity, rq.firstUnit, rq.secure, rq.reserved);
    if (l.noRoom)
        return Fail(kLayoutNoRoom);
    if (l.adjusted)
        LogF("\tSecure Area Adjust(Public=%ld, Secure=%ld)\r\n", l.publicSectors, l.secureSectors);

    const bool iso = !rq.isoPath.empty();
    if (iso) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(rq.isoPath, ec);
        if (ec || !std::ifstream(rq.isoPath, std::ios::binary))
            return Fail(kLayoutIsoNotOpened);
        // Rounds up to whole sectors, so an image of 1025 bytes needs 3. Testing this before the
        // layout commands lets an oversized image fail early.
        if ((bytes + kSectorBytes - 1) / kSectorBytes > l.firstUnit)
            return Fail(kLayoutNoRoom);
    }
    port_.Log(StrPrintf("   DOS Format (CDROM=%d,Public=%ld MB,Secure=%ld MB)\r\n", iso ? 1 : 0,
                        static_cast<long>(l.publicSectors / 2048), static_cast<long>(l.secureSectors / 2048)));
    if (!SendLayoutCommands(rq.capacity))
        return false;

    port_.Log("Build Lun(0)\r\n");
    // Without a requested first unit, public and secure areas share unit 0, the secure one
    // starting where the public one ends. The plan leaves rest at 0 in this case, so the unit 1
    // step below does nothing.
    if (l.secureSectors != 0 && !l.firstUnitRequested) {
        if (l.publicSectors != 0 &&
            !BuildArea(0, "Build Lun(0) PUBLIC\r\n", 0, l.publicSectors, options_.dosVolume, rq.publicFolder))
            return false;
        if (!BuildArea(1, "Build Lun(0) SECURE\r\n", l.publicSectors, l.secureSectors, options_.dosVolume2,
                       rq.secureFolder))
            return false;
    } else if (iso) {
        SelectArea(false, 0);
        port_.Log("Build Lun(0) CD-ROM\r\n");
        if (const int code = WriteImageFile(0, rq.isoPath); code != 0)
            return Fail(static_cast<uint8_t>(code));
    } else {
        SelectArea(false, 0);
        // The public folder belongs to unit 0 only when there is no unit 1; otherwise this volume
        // stays empty and the folder is copied to unit 1.
        if (!BuildArea(0, "Build Lun(0) PUBLIC\r\n", 0, l.firstUnit, options_.dosVolume,
                       l.rest == 0 ? rq.publicFolder : std::string()))
            return false;
    }

    port_.Log("Build Lun(1)\r\n");
    if (l.rest != 0) {
        if (l.secureSectors != 0 && l.firstUnitRequested) {
            if (l.publicSectors != 0 && !BuildArea(0, "Build Lun(1) PUBLIC\r\n", l.firstUnit, l.publicSectors,
                                                   options_.dosVolume, rq.publicFolder))
                return false;
            if (!BuildArea(1, "Build Lun(1) SECURE\r\n", l.firstUnit + l.publicSectors, l.secureSectors,
                           options_.dosVolume2, rq.secureFolder))
                return false;
        } else {
            port_.Log("Build Lun(1) PUBLIC\r\n");
            // With no secure area the plan gives all of rest to the public area, so rest and
            // publicSectors are equal here.
            if (!BuildVolume(l.firstUnit, l.rest, options_.dosVolume, rq.publicFolder))
                return false;
        }
    }
    // These controllers never had a page loaded, so there is nothing to patch or write back.
    if (NoCardInfoFamily())
        return true;

    port_.Log("Update Secure CIS\r\n");
    const bool plainDisk = options_.partition1 == 0 && options_.partition2 == 0;
    PartitionPageFacts facts;
    facts.layout = l;
    facts.capacity = rq.capacity;
    facts.flags = PartitionAreaFlags(l, !rq.password.empty(), plainDisk, options_.partition1ReadOnly);
    facts.isoWritten = iso;
    facts.serialNumber = options_.serialNumber;
    facts.maxRetryCount = options_.maxRetryCount;
    PutPartitionFields(page_, facts);
    // Outside the area family, hint and password live in the page itself and must be placed before
    // it is written. The area family gets its passwords in a separate block afterwards.
    if (!AreaFamily()) {
        if (!rq.hint.empty())
            PutPageHint(page_, rq.hint);
        if (!rq.password.empty())
            PutPagePassword(page_, rq.password, version_);
    }
    if (!WriteCardInfo())
        return false;
    if (AreaFamily() && !InstallPasswordBlock(l, iso, facts.flags.unit0, facts.flags.unit1))
        return false;
    return true;
}

// Describes both areas in a header, mixes it with random bytes into one block, adds the passwords
// the version supports and sends it. It relies on the AES switches, the area key and the loaded
// page, so it can't run on its own.
bool DiskPartitioner::InstallPasswordBlock(const PartitionLayout& l, bool isoWritten, uint8_t unit0, uint8_t unit1)
{
    PasswordBlockHeader h;
    // A written CD-ROM image replaces the computed flags of unit 0 with 2, the value also used for
    // read-only disks.
    h.unit0Flags = isoWritten ? 2 : unit0;
    h.unit1Flags = unit1;
    h.securePublicField = SecurePublicField(l);
    h.publicAes = publicAesOn_;
    h.publicKeyCode = AesKeySizeCode(options_.publicAesKeyBits);
    h.publicSoftwareWP = options_.publicSoftwareWP;
    h.secureAes = secureAesOn_;
    h.secureKeyCode = AesKeySizeCode(options_.secureAesKeyBits);
    h.secureSoftwareWP = options_.secureSoftwareWP;
    std::array<uint8_t, 480> random{};
    FillSecureRandom(random);
    SectorBlock block = PasswordBlock(h, random);

    uint16_t address = 0;
    const bool keyed = version_ == 0x92 || version_ == 0x93;
    if (version_ == 0x92) {
        const std::string_view passwords[2] = {options_.passwords[0], options_.passwords[1]};
        const std::string_view hints[2] = {options_.hints[0], options_.hints[1]};
        AddKeyedPasswords(block, passwords, hints, areaKey_);
    } else if (!keyed) {
        const std::string_view passwords[4] = {options_.passwords[0], options_.passwords[1], options_.passwords[2],
                                               options_.passwords[3]};
        const unsigned installed = AddPlainPasswords(block, passwords, version_);
        // Bit n stands for password n + 1: a result of 5 logs passwords 1 and 3.
        for (int n = 0; n < 4; ++n)
            if (installed & (1u << n))
                port_.Log(StrPrintf("\tPassword-%d installed\r\n", n + 1));
    }
    // The page stores the address little-endian and the command wants it big-endian: bytes 34 12
    // are read as 0x1234 and sent as 12 34. PutPartitionFields doesn't touch offset 420, so the
    // value is still the one the controller supplied. Other versions use address 0.
    if (keyed)
        address = static_cast<uint16_t>(Get16(&page_[420]));
    UnitCdb cdb = MakeCdb({0xFF, 0x31, 0xFF, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
    const bool ok = Send(cdb, block.data(), static_cast<uint32_t>(block.size()), UnitDirection::Out);
    // Wipes the passwords from the local block on success and failure alike, before either return.
    std::fill(block.begin(), block.end(), uint8_t{0});
    if (ok)
        return true;
    port_.Log(keyed ? "### Error: Password block create failed.\r\n" : "### Error: Password block update failed.\r\n");
    return false;
}

// Gives each disk its own volume and folder, with no areas, keys or passwords. A disk of size 0 is
// skipped, though the page is still written.
bool DiskPartitioner::CreateTwoDisks(uint32_t capacity, uint32_t disk2, const std::string& folder1,
                                     const std::string& folder2)
{
    port_.Log("Create Partition\r\n");
    errorCode_ = 0;
    if (!ReadLayoutState())
        return false;
    const TwoDiskLayout l = PlanTwoDiskLayout(capacity, disk2);
    const uint32_t startDisk1 = capacity - disk2;
    // The plan keeps just the final sizes, so each step is recomputed for the log: capacity 10000
    // with disk 2 at 9000 logs 3016 and 6984.
    for (int k = 1; k <= l.adjustments; ++k)
        LogF("\tDisk Size Adjust(Disk-1=%ld, Disk-2=%ld)\r\n", startDisk1 + k * kLayoutCylinder,
             disk2 - k * kLayoutCylinder);
    if (l.noRoom)
        return Fail(kLayoutNoRoom);
    if (!SendLayoutCommands(capacity))
        return false;
    port_.Log("Build Lun(0)\r\n");
    if (l.disk1 != 0 && !BuildVolume(0, l.disk1, options_.dosVolume, folder1))
        return false;
    port_.Log("Build Lun(1)\r\n");
    // Disk 2 starts at the adjusted end of disk 1; capacity minus the requested disk2 would
    // overlap it after an adjustment.
    if (l.disk2 != 0 && !BuildVolume(l.disk1, l.disk2, options_.dosVolume2, folder2))
        return false;
    port_.Log("Update Secure CIS\r\n");
    TwoDiskPageFacts facts;
    facts.layout = l;
    facts.capacity = capacity;
    facts.serialNumber = options_.serialNumber;
    facts.disk1ReadOnly = options_.partition1ReadOnly;
    facts.disk2ReadOnly = options_.partition2ReadOnly;
    PutTwoDiskFields(page_, facts);
    return WriteCardInfo();
}

// Versions 0x25 and 0x26 take the block under a different command byte. The copy exists because
// Send needs a mutable pointer while block is const.
bool DiskPartitioner::SendHintBlock(const SectorBlock& block)
{
    const uint8_t op = version_ == 0x25 || version_ == 0x26 ? 0x25 : 0x1A;
    UnitCdb cdb = MakeCdb({0xFF, op});
    cdb[8] = 1;
    SectorBlock copy = block;
    return Send(cdb, copy.data(), static_cast<uint32_t>(copy.size()), UnitDirection::Out);
}

bool DiskPartitioner::SetPasswordHint(std::string_view hint) { return SendHintBlock(HintBlock(hint)); }

// Shares the command of SetPasswordHint; the difference is the block's content, built here from
// four hints in order.
bool DiskPartitioner::SetPasswordHints(std::string_view h0, std::string_view h1, std::string_view h2,
                                       std::string_view h3)
{
    const std::string_view hints[4] = {h0, h1, h2, h3};
    return SendHintBlock(HintBlocks(hints));
}

} // namespace velmira
