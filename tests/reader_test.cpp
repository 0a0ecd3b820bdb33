#include <gtest/gtest.h>

#include "helpfile/bytes.h"

using ipf::ByteView;

TEST(ByteView, ReadsLittleEndianAndZeroPastTheEnd) {
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    ByteView v(b, sizeof b);
    EXPECT_EQ(v.u16(0), 0x0201);
    EXPECT_EQ(v.u32(1), 0x05040302u);
    EXPECT_EQ(v.u32(3), 0x0504u);  // the two bytes past the end read as 0
    EXPECT_EQ(v.u8(5), 0);
    EXPECT_EQ(v.u32(UINT32_MAX), 0u);
    EXPECT_EQ(ByteView().u16(0), 0);
}

TEST(ByteView, SubWindowIsClippedToTheFile) {
    const uint8_t b[] = {9, 8, 7, 6};
    ByteView v(b, sizeof b);
    ByteView s = v.sub(2, 0xFFFFFFFFu);  // a 4 GiB claim costs nothing
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.u8(0), 7);
    EXPECT_EQ(s.u8(2), 0);
    EXPECT_EQ(v.sub(1, 1).u8(1), 0);  // a byte of the file outside the window reads as 0
    EXPECT_EQ(v.sub(10, 5).size(), 0u);
}
