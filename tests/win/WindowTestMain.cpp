/*
 * Initialises GoogleTest, which takes out its own flags, before TestPaths parses the remaining
 * arguments.
 */
#include <gtest/gtest.h>

#include "TestPaths.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TestPaths::Get().Parse(argc, argv);
    return RUN_ALL_TESTS();
}
