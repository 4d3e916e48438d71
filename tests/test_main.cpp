// The test program's entry point. In a cross build the tests run through an
// emulator (qemu-arm); death tests of the "threadsafe" style re-execute the
// program by its argv[0], which the host cannot start by itself. There argv[0]
// names a shell script that starts the program through the emulator.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef CPC_TEST_REEXEC
    static char reexec[] = CPC_TEST_REEXEC;
    if (argc > 0) argv[0] = reexec;
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
