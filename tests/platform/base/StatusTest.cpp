/*
 * Checks that a default status counts as success with an empty message, and that an error converts
 * to false while keeping its kind and text for the caller to report.
 */
#include <gtest/gtest.h>

#include "platform/base/Status.h"

using engine::Status;

TEST(StatusTest, OkHasNoMessageAndAnErrorKeepsItsKindAndText) {
    Status ok;
    EXPECT_TRUE(ok.ok());
    EXPECT_TRUE(static_cast<bool>(Status::Ok()));
    EXPECT_EQ(ok.message(), "");
    Status bad = Status::Error(Status::Kind::OutOfSpace, "cache needs 5 MiB, 1 MiB free");
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(static_cast<bool>(bad));
    EXPECT_EQ(bad.kind(), Status::Kind::OutOfSpace);
    EXPECT_EQ(bad.message(), "cache needs 5 MiB, 1 MiB free");
    EXPECT_STREQ(Status::KindName(bad.kind()), "OutOfSpace");
}
