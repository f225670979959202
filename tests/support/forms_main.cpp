// main() of the decoder's test binaries that run under each form: with
// --plain-forms every test runs on the plain forms of the routines that have
// vector forms. CTest registers such a binary twice, once without the flag
// and once with it (the "plain/" tests).
#include <gtest/gtest.h>

#include <cstring>

#include "core/forms.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--plain-forms") == 0) use_plain_forms(true);
    return RUN_ALL_TESTS();
}
