/*
 * Runs the player tests with paths read from the command line.
 */
#include <gtest/gtest.h>

#include "PlayerHost.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // After InitGoogleTest, which removes gtest's own flags from argv.
    playertest::Paths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
