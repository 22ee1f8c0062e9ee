// The record operations every worker and the device store rely on, and the search command bytes.

#include "discovery/device_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace {

// InitDevice runs first so every byte behind each copied text is zero; every text is far shorter
// than the 32-byte fields, so strcpy stays inside them.
DeviceRecord SampleDevice() {
    DeviceRecord record;
    InitDevice(&record);
    std::strcpy(record.id, "A1");
    std::strcpy(record.ip, "10.0.0.10");
    std::strcpy(record.host, "box");
    std::strcpy(record.product, "P");
    std::strcpy(record.extra, "X");
    std::strcpy(record.version, "1.0");
    std::strcpy(record.vendor, "VANTRO");
    record.type = 1;
    return record;
}

// Taking a reference to char[32] makes the call at the loop below compile only if each of the
// seven fields has exactly that type.
bool FieldIsZeroFilled(const char (&field)[32]) {
    for (char c : field) {
        if (c != '\0') {
            return false;
        }
    }
    return true;
}

TEST(DeviceRecordTest, InitDeviceClearsEveryFieldAndSetsReservedValue) {
    DeviceRecord record;
    // The 0xAB fill ensures a zero seen afterwards was written by InitDevice, not left over from
    // the stack.
    std::memset(&record, 0xAB, sizeof(record));
    InitDevice(&record);
    for (const auto* pField : {&record.id, &record.ip, &record.host, &record.product, &record.extra,
                               &record.version, &record.vendor}) {
        EXPECT_TRUE(FieldIsZeroFilled(*pField));
    }
    EXPECT_EQ(record.reservedFlag, 0);
    EXPECT_EQ(record.type, 0);
    // Unlike every other field, reservedValue is set to 60, not zero.
    EXPECT_EQ(record.reservedValue, 60);
}

TEST(DeviceRecordTest, AssignDeviceCopiesEveryFieldAndZeroPadsTexts) {
    DeviceRecord source = SampleDevice();
    source.reservedFlag = 3;
    source.type = 200;
    // Out-of-range and negative values check that the three numeric fields are copied as they are.
    source.reservedValue = -7;
    // Bytes behind the terminator are not part of the text and must not be carried over.
    source.host[10] = 'z';
    DeviceRecord target;
    // The 0xCD fill exposes any padding byte AssignDevice does not write.
    std::memset(&target, 0xCD, sizeof(target));
    AssignDevice(&target, &source);

    EXPECT_STREQ(target.id, "A1");
    EXPECT_STREQ(target.ip, "10.0.0.10");
    EXPECT_STREQ(target.host, "box");
    EXPECT_STREQ(target.product, "P");
    EXPECT_STREQ(target.extra, "X");
    EXPECT_STREQ(target.version, "1.0");
    EXPECT_STREQ(target.vendor, "VANTRO");
    EXPECT_EQ(target.reservedFlag, 3);
    EXPECT_EQ(target.type, 200);
    EXPECT_EQ(target.reservedValue, -7);
    // From the terminator to the field's end every byte must be zero, so the stray z at host[10]
    // must not have been copied.
    for (std::size_t i = std::strlen(target.host); i < sizeof(target.host); ++i) {
        EXPECT_EQ(target.host[i], '\0') << "byte " << i;
    }
}

TEST(DeviceRecordTest, AssignDeviceTerminatesAnUnterminatedText) {
    DeviceRecord source = SampleDevice();
    // All 32 bytes are v with no terminator; the target is expected to keep 31 of them and end
    // with a terminator in the last byte.
    std::memset(source.vendor, 'v', sizeof(source.vendor));
    DeviceRecord target;
    AssignDevice(&target, &source);
    // Building std::string from the field reads up to the terminator, so a missing one would read
    // past the field.
    EXPECT_EQ(std::string(target.vendor), std::string(31, 'v'));
}

struct TextCase {
    const char* name;
    std::string_view value;
    std::string expected;
};

class RecordTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordTextTable, CopyCutsTerminatesAndReadsBack) {
    char field[32];
    // The x fill makes a missing terminator or a leftover byte show up in RecordText.
    std::memset(field, 'x', sizeof(field));
    CopyRecordText(field, GetParam().value);
    EXPECT_EQ(RecordText(field), GetParam().expected);
}

// A field holds at most 31 characters plus the terminator: 31 are kept, 34 are cut to the first
// 31, and a default view whose data pointer is null gives an empty text.
const TextCase kTextCases[] = {
    {"Short", "box", "box"},
    {"ExactlyThirtyOne", std::string_view("0123456789012345678901234567890"),
     "0123456789012345678901234567890"},
    {"CutToThirtyOne", std::string_view("0123456789012345678901234567890123"),
     "0123456789012345678901234567890"},
    {"EmptyLiteral", "", ""},
    {"EmptyViewWithoutData", std::string_view(), ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, RecordTextTable, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

struct SameDeviceCase {
    const char* name;
    // Edits the right-hand record only; the left one stays the plain sample.
    std::function<void(DeviceRecord&)> change;
    bool bSame;
};

class IsSameDeviceTable : public ::testing::TestWithParam<SameDeviceCase> {};

// Both argument orders are checked, so the comparison must be symmetric.
TEST_P(IsSameDeviceTable, ComparesTheSevenTextsOnly) {
    const DeviceRecord left = SampleDevice();
    DeviceRecord right = SampleDevice();
    GetParam().change(right);
    EXPECT_EQ(IsSameDevice(&left, &right), GetParam().bSame);
    EXPECT_EQ(IsSameDevice(&right, &left), GetParam().bSame);
}

// Type and the reserved fields never affect the result, any change in one of the seven texts does,
// and bytes behind a terminator are ignored.
const SameDeviceCase kSameDeviceCases[] = {
    {"Identical", [](DeviceRecord&) {}, true},
    {"TypeDiffers", [](DeviceRecord& r) { r.type = 4; }, true},
    {"ReservedFieldsDiffer",
     [](DeviceRecord& r) {
         r.reservedFlag = 1;
         r.reservedValue = 0;
     },
     true},
    {"IdDiffers", [](DeviceRecord& r) { std::strcpy(r.id, "A2"); }, false},
    {"IpDiffers", [](DeviceRecord& r) { std::strcpy(r.ip, "10.0.0.11"); }, false},
    {"HostDiffers", [](DeviceRecord& r) { std::strcpy(r.host, "Box"); }, false},
    {"ProductDiffers", [](DeviceRecord& r) { std::strcpy(r.product, ""); }, false},
    {"ExtraDiffers", [](DeviceRecord& r) { std::strcpy(r.extra, "Y"); }, false},
    {"VersionDiffers", [](DeviceRecord& r) { std::strcpy(r.version, "1.0 "); }, false},
    {"VendorDiffers", [](DeviceRecord& r) { std::strcpy(r.vendor, "VANTR"); }, false},
    {"BytesBehindTerminatorDiffer", [](DeviceRecord& r) { r.id[20] = 'q'; }, true},
};

INSTANTIATE_TEST_SUITE_P(Fields, IsSameDeviceTable, ::testing::ValuesIn(kSameDeviceCases),
                         [](const ::testing::TestParamInfo<SameDeviceCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

TEST(DhcpPacketTest, SearchCommandBytes) {
    DhcpPacket packet;
    // The 0x5A fill shows every one of the 148 compared bytes is written by InitSearchCommand.
    std::memset(&packet, 0x5A, sizeof(packet));
    InitSearchCommand(&packet);
    // Only the first eight bytes are listed; aggregate initialisation zeroes the other 140, so all
    // of them must be cleared.
    unsigned char expected[148] = {11, 1, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(&packet, expected, sizeof(expected)), 0);
    // offsetof needs the struct to be standard-layout, and places the text field at byte 20.
    EXPECT_EQ(offsetof(DhcpPacket, text), 20u);
}

} // namespace
