// The disk layout on a recorded disk: unit arithmetic, the commands of each controller
// variant, the card information fields, the password and hint blocks, and the failures.

#include <gtest/gtest.h>

#include <fstream>

#include "disk/area_layout.h"
#include "disk/disk_partitioner.h"
#include "disk/fat_tools.h"
#include "platform/secure_digest.h"
#include "disk/recording_unit_port.h"

namespace velmira {
namespace {

using test::RecordingUnitPort;

// Serves both as the first configured password and as the one in the request. Tests also search
// the page, the blocks and the log for it, to prove that it never appears there in plain text.
constexpr const char* kSecret = "Tr0ub4dor&3";

// Settings shared by the tests. The third password and hint are empty on purpose, so that a gap
// between filled slots is covered as well.
LayoutOptions Options()
{
    LayoutOptions o;
    o.dosVolume = "PUBLIC";
    o.dosVolume2 = "SECURE";
    o.maxRetryCount = 3;
    o.partition1 = 1;
    o.partition2 = 2;
    o.passwords = {kSecret, "user-one", "", "user-three"};
    o.hints = {"first pet", "street", "", "colour"};
    o.baudRate = 115200;
    return o;
}

// Builds a request that has a password and a hint by default; a test for a plain disk must clear
// both. The 128 reserved sectors explain sizes such as 20000 - 128 = 19872.
PartitionRequest Request(uint32_t capacity, uint32_t firstUnit, uint32_t secure)
{
    PartitionRequest rq;
    rq.capacity = capacity;
    rq.firstUnit = firstUnit;
    rq.secure = secure;
    rq.reserved = 128;
    rq.password = kSecret;
    rq.hint = "first pet";
    return rq;
}

uint32_t PageU32(const RecordingUnitPort& port, std::size_t at) { return Get32(&port.page[at]); }
// Checks for 55 AA in the last two bytes of a sector. The sector is read from the recorded disk,
// so this shows where a volume really begins, whatever the page or log says.
bool BootSignatureAt(const RecordingUnitPort& port, uint32_t sector)
{
    uint8_t s[512];
    port.ReadSectors(sector, 1, s);
    return s[510] == 0x55 && s[511] == 0xAA;
}

TEST(AreaLayout, DividesTheDiskAndMovesOneCylinderToASmallPublicArea)
{
    // The first three numbers are the inputs, the others the expected plan. In the second row
    // 19872 - 18872 leaves 1000 public sectors; one cylinder of 2016 moves over, giving 3016 and
    // 16856. In the third row the secure area has only 2000 sectors, fewer than a cylinder, so the
    // plan fails.
    struct Row {
        uint32_t t, c, s;
        uint32_t first, rest, pub, sec;
        bool adjusted, noRoom;
    } rows[] = {
        {20000, 0, 0, 19872, 0, 19872, 0, false, false},         // one public volume
        {20000, 0, 18872, 19872, 0, 3016, 16856, true, false},   // P 1000 takes a cylinder
        {3000, 0, 2000, 2872, 0, 872, 2000, false, true},        // S cannot give it
        {20000, 30000, 5000, 19872, 0, 0, 0, false, false},      // first unit takes everything
        {40000, 12, 10000, 12, 39860, 29860, 10000, false, false},
        {40000, 12, 50000, 12, 39860, 0, 39860, false, false},   // S limited to R, P = 0
    };
    for (const Row& r : rows) {
        const PartitionLayout l = PlanPartitionLayout(r.t, r.c, r.s, 128);
        SCOPED_TRACE(testing::Message() << r.t << "/" << r.c << "/" << r.s);
        EXPECT_EQ(l.noRoom, r.noRoom);
        // After a failed plan only the flag counts; the sizes in such a row are not compared.
        if (r.noRoom)
            continue;
        EXPECT_EQ(l.firstUnit, r.first);
        EXPECT_EQ(l.rest, r.rest);
        EXPECT_EQ(l.publicSectors, r.pub);
        EXPECT_EQ(l.secureSectors, r.sec);
        EXPECT_EQ(l.adjusted, r.adjusted);
    }

    // Two disks share the full capacity with nothing reserved. 20000 - 19000 leaves 1000 for disk
    // 1, which grows by 2016 to 3016 while disk 2 drops to 16984. An empty disk 1 is left alone,
    // because it is not built at all.
    struct TwoRow {
        uint32_t t, d2, d1, d2After;
        int moves;
        bool noRoom;
    } two[] = {
        {20000, 20000, 0, 20000, 0, false},    // disk 1 empty: not built
        {20000, 19000, 3016, 16984, 1, false}, // 1000 sectors grow by a cylinder
        {20000, 19999, 2017, 17983, 1, false}, // 1 sector
        {3000, 2500, 2516, 484, 1, false},
        {3000, 2000, 0, 0, 0, true},           // disk 2 too small to give one
    };
    for (const TwoRow& r : two) {
        const TwoDiskLayout l = PlanTwoDiskLayout(r.t, r.d2);
        SCOPED_TRACE(testing::Message() << r.t << "/" << r.d2);
        EXPECT_EQ(l.noRoom, r.noRoom);
        if (r.noRoom)
            continue;
        EXPECT_EQ(l.disk1, r.d1);
        EXPECT_EQ(l.disk2, r.d2After);
        // The number of moves is checked too, since the sizes alone do not say how many steps led
        // to them.
        EXPECT_EQ(l.adjustments, r.moves);
    }
}

TEST(DiskPartitioner, PlainDiskIsOneVerifiedPublicVolumeAndItsPageFields)
{
    RecordingUnitPort port;
    // Filled before the run so that the zeros expected below prove the fields were cleared, and
    // not merely never touched.
    std::memset(&port.page[300], 0xEE, 30);  // left over from an earlier layout
    DiskPartitioner p(port, 0xA6, Options());
    PartitionRequest rq = Request(20000, 0, 0);
    // The options still hold passwords and hints, so clearing the request shows that the page
    // follows the request here.
    rq.password.clear();
    rq.hint.clear();
    ASSERT_TRUE(p.CreatePartitions(rq)) << int(p.ErrorCode()) << port.log;

    for (std::size_t at : {300, 304, 318, 322})
        EXPECT_EQ(PageU32(port, at), 0u) << at;
    // The size of the one public volume, 20000 less the 128 reserved sectors.
    EXPECT_EQ(PageU32(port, 355), 19872u);
    EXPECT_EQ(port.page[327], 1);
    // 3 * 17 is 0x33, the value 3 in both halves of the byte.
    EXPECT_EQ(port.page[336], 3 * 17);
    EXPECT_EQ(port.page[517], 0x80);
    EXPECT_EQ(std::memcmp(&port.page[1024], "USBC", 4), 0);
    EXPECT_NE(std::memcmp(&port.page[680], "HINT", 4), 0);

    // Mode byte 0x07 goes back as 0x05, then the two layout commands with T and 0.
    ASSERT_EQ(port.Sent(0xFF, 0x04).size(), 1u);
    EXPECT_EQ(port.Sent(0xFF, 0x04)[0]->cdb[2], 0x05);
    ASSERT_EQ(port.Sent(0xFF, 0x0C).size(), 1u);
    // The layout command carries the full 20000 sectors, not the 19872 left after the reserve.
    EXPECT_EQ(Get32(&port.Sent(0xFF, 0x0C)[0]->cdb[2]), 20000u);
    EXPECT_EQ(Get32(&port.Sent(0xFF, 0x0E)[0]->cdb[2]), 0u);
    EXPECT_TRUE(port.Sent(0xFF, 0x33).empty());  // no area selection outside the area family
    EXPECT_TRUE(BootSignatureAt(port, 0));
    // 0x28 is the SCSI READ(10) command. Its presence shows that the volume was compared after
    // writing, not just sent.
    EXPECT_FALSE(port.Sent(0x28).empty());  // read back
    EXPECT_NE(port.log.find("Create Partition\r\n"), std::string::npos);
    // Sizes in the log are cut to whole megabytes: 19872 sectors are about 9.7 MB and print as 9.
    EXPECT_NE(port.log.find("   DOS Format (CDROM=0,Public=9 MB,Secure=0 MB)\r\n"), std::string::npos);
    EXPECT_NE(port.log.find("Build Lun(0) PUBLIC\r\nBuild DOS (00000000)\r\n"), std::string::npos) << port.log;
}

TEST(DiskPartitioner, SecureAreaBehindASmallPublicAreaTakesACylinderAndRecordsItsPassword)
{
    RecordingUnitPort port;
    DiskPartitioner p(port, 0xA6, Options());
    ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 18872))) << port.log;

    EXPECT_NE(port.log.find("\tSecure Area Adjust(Public=3016, Secure=16856)\r\n"), std::string::npos) << port.log;
    EXPECT_EQ(std::memcmp(&port.page[300], "USBC", 4), 0);
    // The page must carry the adjusted size; the 1000 sectors left by the request would put the
    // border in the wrong place.
    EXPECT_EQ(PageU32(port, 304), 3016u);
    EXPECT_EQ(port.page[1028], 1);  // unit 0 holds the password-protected secure area
    EXPECT_EQ(port.page[1029], 0);
    EXPECT_TRUE(BootSignatureAt(port, 0));
    // The secure volume starts right where the public one ends, so its boot sector is found at
    // 3016.
    EXPECT_TRUE(BootSignatureAt(port, 3016));

    // Hint field: "HINT", then length and text, each byte offset by its position.
    EXPECT_EQ(std::memcmp(&port.page[680], "HINT", 4), 0);
    // The offset is subtracted and the result cut to a byte, because the addition wraps at 256.
    // The value 9 is the length of the hint text.
    EXPECT_EQ(uint8_t(port.page[684] - HintFieldOffset(0)), 9);
    EXPECT_EQ(uint8_t(port.page[685] - HintFieldOffset(1)), 'f');
    // The scrambling takes the controller number as well, so the expected bytes must be made with
    // the same 0xA6 that the partitioner got.
    const PasswordBytes scrambled = ScrambleA(kSecret, 0xA6);
    EXPECT_EQ(std::memcmp(&port.page[1044], scrambled.data(), 20), 0);
    // The string is built from the whole page by its bounds, so zero bytes do not end the search
    // early.
    EXPECT_EQ(std::string(port.page.begin(), port.page.end()).find(kSecret), std::string::npos);
    EXPECT_EQ(port.log.find(kSecret), std::string::npos);

    // No room for the cylinder: nothing is written.
    RecordingUnitPort small;
    // 3000 - 128 - 2000 leaves 872 public sectors, and a secure area of 2000 cannot give up a
    // cylinder of 2016.
    DiskPartitioner q(small, 0xA6, Options());
    EXPECT_FALSE(q.CreatePartitions(Request(3000, 0, 2000)));
    EXPECT_EQ(q.ErrorCode(), kLayoutNoRoom);
    EXPECT_FALSE(small.HasWrites());
}

TEST(DiskPartitioner, IsoImageFillsTheCdromUnitAndTheSecureAreaMovesToUnitOne)
{
    test::TempFolder dir;
    // 5000 bytes end inside the tenth sector, so both the rest of that sector and the two after it
    // must be filled up.
    std::string iso(5000, '\0');
    for (std::size_t i = 0; i < iso.size(); ++i)
        iso[i] = static_cast<char>(i * 7 + 1);
    std::ofstream(dir.Path() / "disc.iso", std::ios::binary) << iso;

    RecordingUnitPort port;
    DiskPartitioner p(port, 0xA6, Options());
    PartitionRequest rq = Request(40000, 12, 10000);
    rq.isoPath = (dir.Path() / "disc.iso").string();
    ASSERT_TRUE(p.CreatePartitions(rq)) << int(p.ErrorCode()) << port.log;

    std::vector<uint8_t> unit(12 * 512);
    port.ReadSectors(0, 12, unit.data());
    EXPECT_EQ(std::memcmp(unit.data(), iso.data(), iso.size()), 0);
    // The 12 sectors hold 6144 bytes; the 1144 behind the image must be zero, with nothing left of
    // earlier content.
    EXPECT_TRUE(std::all_of(unit.begin() + iso.size(), unit.end(), [](uint8_t b) { return b == 0; }));
    // With a CD-ROM unit in front, the public size is stored with its top bit set. The same field
    // held the bare 3016 in the layout without one.
    EXPECT_EQ(PageU32(port, 304), 29860u + 0x80000000u);
    EXPECT_EQ(std::memcmp(&port.page[318], "USBC", 4), 0);
    // The sectors of the first unit, which is also where the public volume starts on the disk.
    EXPECT_EQ(PageU32(port, 322), 12u);
    EXPECT_EQ(port.page[408], 200);
    EXPECT_EQ(port.page[516], 5);
    EXPECT_EQ(port.page[1028], 0);
    // The CD-ROM takes unit 0, so the mark of the protected secure area moves to the second byte.
    EXPECT_EQ(port.page[1029], 1);
    EXPECT_TRUE(BootSignatureAt(port, 12));
    // The secure volume follows both earlier parts: 12 + 29860 = sector 29872.
    EXPECT_TRUE(BootSignatureAt(port, 12 + 29860));
    EXPECT_NE(port.log.find("Build Lun(0) CD-ROM\r\n"), std::string::npos);
    EXPECT_NE(port.log.find("Build Lun(1) SECURE\r\n"), std::string::npos);

    // One sector more than the unit: 33 before anything is written.
    std::ofstream(dir.Path() / "big.iso", std::ios::binary) << std::string(8 * 512 + 1, 'x');
    RecordingUnitPort tight;
    DiskPartitioner q(tight, 0xA6, Options());
    // The image has 4097 bytes, a single byte more than eight sectors hold, so it would need a
    // ninth.
    PartitionRequest big = Request(40000, 8, 0);
    big.isoPath = (dir.Path() / "big.iso").string();
    EXPECT_FALSE(q.CreatePartitions(big));
    EXPECT_EQ(q.ErrorCode(), kLayoutNoRoom);
    EXPECT_FALSE(tight.HasWrites());

    // The same partitioner runs again, so its error code has to give way to the one of the latest
    // attempt.
    big.isoPath = (dir.Path() / "missing.iso").string();
    EXPECT_FALSE(q.CreatePartitions(big));
    EXPECT_EQ(q.ErrorCode(), kLayoutIsoNotOpened);
}

TEST(DiskPartitioner, ControllerVariantsWithoutAreasSendWhatTheyTake)
{
    {   // 0x61: the page goes twice.
        RecordingUnitPort port;
        DiskPartitioner p(port, 0x61, Options());
        ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 0)));
        // Exactly two are expected, while the mode byte still goes out once.
        EXPECT_EQ(port.Sent(0xFF, 0x1C).size(), 2u);
        EXPECT_EQ(port.Sent(0xFF, 0x04).size(), 1u);
    }
    {   // 0xB5: no mode byte, no page, a pass after the volumes.
        RecordingUnitPort port;
        port.page.fill(0);  // would fail with 30 if it were read
        DiskPartitioner p(port, 0xB5, Options());
        ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 0)));
        EXPECT_TRUE(port.Sent(0xFF, 0x01).empty());
        EXPECT_TRUE(port.Sent(0xFF, 0x1B).empty());
        EXPECT_TRUE(port.Sent(0xFF, 0x1C).empty());
        // The volume has to be built even though neither the mode byte nor the page was exchanged.
        EXPECT_TRUE(BootSignatureAt(port, 0));
    }
    {   // Below 0x61 nothing is laid out; an unreadable page stops with 30.
        RecordingUnitPort port;
        DiskPartitioner p(port, 0x50, Options());
        EXPECT_FALSE(p.CreatePartitions(Request(20000, 0, 0)));
        EXPECT_EQ(p.ErrorCode(), kLayoutNoPartitioning);
        port.page.fill(0);
        DiskPartitioner q(port, 0xA6, Options());
        EXPECT_FALSE(q.CreatePartitions(Request(20000, 0, 0)));
        EXPECT_EQ(q.ErrorCode(), kLayoutNoCardInfo);
        // Both partitioners used this port, so one check covers the two refusals: neither may have
        // written anything.
        EXPECT_FALSE(port.HasWrites());
    }
}

TEST(DiskPartitioner, Controller92WrapsARandomAreaKeyInThePasswordDigests)
{
    RecordingUnitPort port;
    // Planted in the page to follow it through: the layout has to hand the two bytes on as 0x12
    // and 0x34 in the password block command.
    Put16(&port.page[420], 0x1234);
    LayoutOptions o = Options();
    o.secureAesEnable = true;
    o.secureAesKeyBits = 256;
    DiskPartitioner p(port, 0x92, o);
    ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 10000))) << port.log;

    const AreaKeyBytes key = p.AreaKey();
    // A key of zeros would mean that no key was drawn; 32 random bytes do not come out that way in
    // practice.
    EXPECT_FALSE(std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; }));
    const auto areas = port.Sent(0xFF, 0x33);
    // One command for each area, the public one first, so index 1 below is the secure area.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1]->cdb[2], 1);  // secure area with AES
    EXPECT_EQ(areas[1]->cdb[3], 1);
    EXPECT_EQ(areas[1]->cdb[4], 2);  // 256-bit key
    // The key sent to the controller must be the very one wrapped in the password block, otherwise
    // a correct password would unwrap a key that does not fit the data.
    EXPECT_EQ(areas[1]->out, std::vector<uint8_t>(key.begin(), key.end()));
    EXPECT_NE(port.log.find("\t### Secure Area AES enable ###\r\n"), std::string::npos);

    const auto blocks = port.Sent(0xFF, 0x31);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->cdb[2], 0xFF);
    EXPECT_EQ(blocks[0]->cdb[3], 0x12);
    EXPECT_EQ(blocks[0]->cdb[4], 0x34);
    const std::vector<uint8_t>& b = blocks[0]->out;
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(std::memcmp(b.data(), "USBC", 4), 0);
    EXPECT_EQ(b[13], 0x50);
    EXPECT_EQ(b[31], 0x33);
    const char* passwords[2] = {kSecret, "user-one"};
    for (int n = 0; n < 2; ++n) {
        // Each password has 64 bytes: its digest at 48 + 64 * n and the wrapped key 32 bytes
        // later, so the second one uses 112 and 144. The digest serves to recognise the password.
        const Sha1Digest digest = Sha1(ScrambleA(passwords[n], 0x92));
        EXPECT_EQ(std::memcmp(&b[48 + 64 * n], digest.data(), 20), 0) << n;
        // The wrapping digest comes from the other scrambling, so the digest stored in the block
        // does not itself unwrap the key.
        const Sha1Digest wrap = Sha1(ScrambleB(passwords[n]));
        // The digest has 20 bytes and the key 32, so the digest starts over: key byte 20 meets
        // digest byte 0, and byte 31 meets byte 11. The same XOR gives the key back.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(b[80 + 64 * n + i], key[i] ^ wrap[i % 20]) << n << "/" << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[256])), "first pet");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[384])), "street");
    // Area family: the page carries neither hint nor password.
    EXPECT_NE(std::memcmp(&port.page[680], "HINT", 4), 0);
    EXPECT_EQ(port.log.find(kSecret), std::string::npos);

    // A second layout draws a new key.
    DiskPartitioner again(port, 0x92, o);
    ASSERT_TRUE(again.CreatePartitions(Request(20000, 0, 10000)));
    // Port, options and request are unchanged, so a difference can only come from a freshly drawn
    // key.
    EXPECT_NE(again.AreaKey(), key);
}

TEST(DiskPartitioner, Controller93SendsItsKeyAndPasswordAsPacketsAndPlainOnesInstallEachPassword)
{
    {
        RecordingUnitPort port;
        DiskPartitioner p(port, 0x93, Options());
        ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 10000))) << port.log;
        EXPECT_EQ(port.baud, 115200u);
        // The order matters to the test: the area key goes first as packet 9, the scrambled
        // password second as packet 5.
        ASSERT_EQ(port.packets.size(), 2u);
        EXPECT_EQ(port.packets[0].first, 9u);
        EXPECT_EQ(port.packets[0].second, std::vector<uint8_t>(p.AreaKey().begin(), p.AreaKey().end()));
        EXPECT_EQ(port.packets[1].first, 5u);
        const PasswordBytes scrambled = ScrambleA(kSecret, 0x93);
        EXPECT_EQ(port.packets[1].second, std::vector<uint8_t>(scrambled.begin(), scrambled.end()));
        const auto blocks = port.Sent(0xFF, 0x31);
        ASSERT_EQ(blocks.size(), 1u);
        // The password travels in a packet on this controller, so the place where 0x94 keeps its
        // first password stays zero.
        EXPECT_TRUE(std::all_of(&blocks[0]->out[16], &blocks[0]->out[32], [](uint8_t v) { return v == 0; }));
        // The area command carries 32 key bytes although the options did not switch on AES for the
        // secure area.
        EXPECT_EQ(port.Sent(0xFF, 0x33)[0]->out.size(), 32u);
    }
    {
        RecordingUnitPort port;
        Put16(&port.page[420], 0x1234);  // not used outside 0x92 / 0x93
        DiskPartitioner p(port, 0x94, Options());
        ASSERT_TRUE(p.CreatePartitions(Request(20000, 0, 10000))) << port.log;
        // The numbers follow the slots and not a running count: the empty third password is
        // skipped, and the fourth keeps its number.
        EXPECT_NE(port.log.find("\tPassword-1 installed\r\n\tPassword-2 installed\r\n\tPassword-4 installed\r\n"),
                  std::string::npos)
            << port.log;
        EXPECT_EQ(port.log.find("Password-3 installed"), std::string::npos);
        const auto blocks = port.Sent(0xFF, 0x31);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]->cdb[3], 0);
        EXPECT_EQ(blocks[0]->cdb[4], 0);
        const std::vector<uint8_t>& b = blocks[0]->out;
        EXPECT_EQ(b[16], 0x50);
        EXPECT_EQ(b[16 + 96], 0x50);
        const PasswordBytes scrambled = ScrambleA(kSecret, 0x94);
        // The scrambled password follows directly behind the 0x50 mark, in bytes 17 to 36.
        EXPECT_EQ(std::memcmp(&b[17], scrambled.data(), 20), 0);
        EXPECT_EQ(std::string(b.begin(), b.end()).find(kSecret), std::string::npos);
        EXPECT_EQ(port.log.find(kSecret), std::string::npos);
    }
}

TEST(DiskPartitioner, CdromUnitsAreAddressedInCdBlocksAndFailuresCarryTheirCodes)
{
    RecordingUnitPort port;
    port.cdrom = true;
    DiskPartitioner p(port, 0xA6, Options());
    std::vector<uint8_t> data(40 * 2048);
    // Every 512-byte sector is filled with its own number, 0 to 159, so a sector written or
    // compared at the wrong place would show.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i / 512);
    // A CD block of 2048 bytes holds four sectors, so sector 8 is block 2 and 160 sectors are 40
    // blocks. At 16 blocks a write, these start at blocks 2, 18 and 34, which the log prints in
    // hex as 02, 12 and 22.
    ASSERT_TRUE(p.WriteUnitSectors(8, 160, data.data()));
    const auto writes = port.Sent(0x2A);
    ASSERT_EQ(writes.size(), 3u);  // 16 + 16 + 8 blocks
    EXPECT_EQ(GetBe32(&writes[0]->cdb[2]), 2u);
    EXPECT_EQ(writes[0]->cdb[8], 16);
    EXPECT_EQ(writes[0]->length, 16u * 2048);
    EXPECT_EQ(GetBe32(&writes[2]->cdb[2]), 34u);
    EXPECT_EQ(writes[2]->cdb[8], 8);
    EXPECT_EQ(port.log, "Build CDROM (00000002)\r\nBuild CDROM (00000012)\r\nBuild CDROM (00000022)\r\n");
    EXPECT_TRUE(p.VerifyUnitSectors(8, 160, data.data()));
    // The same data passed a moment ago; now the reads differ, which proves that the check really
    // compares.
    port.corruptReads = true;
    EXPECT_FALSE(p.VerifyUnitSectors(8, 160, data.data()));

    RecordingUnitPort failing;
    // The very first write fails, so the run must stop with the write code and not get as far as
    // verifying.
    failing.failWritesAfter = 0;
    DiskPartitioner q(failing, 0xA6, Options());
    EXPECT_FALSE(q.CreatePartitions(Request(20000, 0, 0)));
    EXPECT_EQ(q.ErrorCode(), kLayoutUnitWriteFailed);
    RecordingUnitPort corrupt;
    // Here the writes succeed and only the read-back differs, which has to give a code of its own.
    corrupt.corruptReads = true;
    DiskPartitioner r(corrupt, 0xA6, Options());
    EXPECT_FALSE(r.CreatePartitions(Request(20000, 0, 0)));
    EXPECT_EQ(r.ErrorCode(), kLayoutVerifyFailed);
}

TEST(DiskPartitioner, AFileThatShrinksAfterTheCopyFailsWithTheCopyReadCode)
{
    test::TempFolder dir;
    const std::filesystem::path file = dir.Path() / "DATA.BIN";
    std::ofstream(file, std::ios::binary) << std::string(64 * 1024, 'x');
    RecordingUnitPort port;
    // The file's clusters are read only when the unit's sectors are written: cut it
    // before the first write reaches them.
    port.beforeWrite = [&] { std::filesystem::resize_file(file, 100); };
    DiskPartitioner p(port, 0xA6, Options());
    // Disk 2 takes the whole capacity, so disk 1 is not built and the folder supplies the files of
    // the only volume.
    EXPECT_FALSE(p.CreateTwoDisks(20000, 20000, "", dir.Path().string()));
    EXPECT_EQ(p.ErrorCode(), kCopyErrorRead);
    EXPECT_NE(port.log.find("the file got shorter"), std::string::npos) << port.log;
}

TEST(DiskPartitioner, TwoDisksWithTheWholeDiskSecondLeaveUnitZeroUnbuilt)
{
    RecordingUnitPort port;
    LayoutOptions o = Options();
    o.partition2ReadOnly = true;
    DiskPartitioner p(port, 0xA6, o);
    ASSERT_TRUE(p.CreateTwoDisks(20000, 20000, "", ""));
    // Disk 1 has no sectors, yet the mark in front of this field is still written.
    EXPECT_EQ(PageU32(port, 322), 0u);
    EXPECT_EQ(std::memcmp(&port.page[318], "USBC", 4), 0);
    EXPECT_EQ(port.page[336], 0x99);
    // The full 20000: unlike the layout with areas, two disks give up no reserved sectors.
    EXPECT_EQ(PageU32(port, 355), 20000u);
    EXPECT_EQ(port.page[1028], 0);
    EXPECT_EQ(port.page[1029], 2);
    EXPECT_TRUE(BootSignatureAt(port, 0));  // disk 2 from sector 0
    EXPECT_EQ(port.log.find("Build Lun(0)\r\nBuild DOS"), std::string::npos);

    RecordingUnitPort small;
    DiskPartitioner q(small, 0xA6, o);
    // 20000 - 19000 leaves 1000 sectors, so disk 1 grows to 3016 and disk 2 has to start there.
    ASSERT_TRUE(q.CreateTwoDisks(20000, 19000, "", ""));
    EXPECT_NE(small.log.find("\tDisk Size Adjust(Disk-1=3016, Disk-2=16984)\r\n"), std::string::npos);
    EXPECT_EQ(PageU32(small, 322), 3016u);
    EXPECT_TRUE(BootSignatureAt(small, 3016));
}

TEST(DiskPartitioner, HintBlocksCarryTheirMarkAndFields)
{
    RecordingUnitPort port;
    DiskPartitioner p(port, 0x94, Options());
    // Four hint fields of 128 bytes start at 4, 132, 260 and 388. The empty third one keeps its
    // place, so the fourth does not move up.
    ASSERT_TRUE(p.SetPasswordHints("one", "two", "", std::string(200, 'z')));
    ASSERT_TRUE(p.SetPasswordHint(""));
    const auto sent = port.Sent(0xFF, 0x1A);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->cdb[8], 1);
    const std::vector<uint8_t>& b = sent[0]->out;
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[3], 0x55);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "one");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[132])), "two");
    EXPECT_EQ(b[260], 0);
    // The last field has only 124 bytes before the block ends. The 200 characters are cut to fill
    // it up to byte 511, and the block stays at 512 bytes.
    EXPECT_EQ(b[388 + 123], 'z');
    EXPECT_EQ(b.size(), 512u);
    // An empty single hint sends a block of zeros without even the mark, so the block is blank
    // from end to end.
    EXPECT_TRUE(std::all_of(sent[1]->out.begin(), sent[1]->out.end(), [](uint8_t v) { return v == 0; }));

    RecordingUnitPort old;
    DiskPartitioner q(old, 0x25, Options());
    // This controller gets its hint through command 0x25 and not through 0x1A.
    ASSERT_TRUE(q.SetPasswordHint("h"));
    EXPECT_EQ(old.Sent(0xFF, 0x25).size(), 1u);
}

} // namespace
} // namespace velmira
