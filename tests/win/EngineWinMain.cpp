/*
 * gtest removes its own flags from argc and argv first, so TestPaths parses only what remains;
 * libav logging is silenced, then every test runs.
 */
#include <gtest/gtest.h>

#include "TestPaths.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    return RUN_ALL_TESTS();
}
