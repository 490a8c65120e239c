// Opening a table of a library's functions: what stays loaded and what is said when it fails.
#include "platform/core/system_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace inkpopup::platform {
namespace {

// Each test opens a library through OpenFunctions with a table of one function, then checks the
// pointer Get returns, the reason it writes and, through Loaded, what the process still holds. The
// library at INKPOPUP_EMPTY_LIBRARY serves both outcomes: asked for cupsGetDests it fails, asked
// for its own function it answers 42.
struct AnswerFunctions {
    int (*answer)() = nullptr;
};

LoadedFunctions<AnswerFunctions> OpenAnswer(const char* soname, const char* name) {
    return OpenFunctions<AnswerFunctions>(
        soname, [name](SystemLibrary& library, AnswerFunctions& functions) { return library.Bind(name, functions.answer); });
}

// RTLD_NOLOAD finds a library only if it is already loaded. A hit still takes a reference, which
// dlclose gives back so that asking does not keep it loaded.
bool Loaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(SystemLibraryTest, MissingLibraryIsAnErrorNamingIt) {
    const auto opened = OpenAnswer("libinkpopup-no-such-library.so.7", "inkpopup_test_library_answer");
    std::string why;
    EXPECT_EQ(opened.Get(&why), nullptr);
    EXPECT_TRUE(why.starts_with("cannot load libinkpopup-no-such-library.so.7: ")) << why;
}

TEST(SystemLibraryTest, LibraryLackingAFunctionIsAnErrorAndClosedAgain) {
    const auto opened = OpenAnswer(INKPOPUP_EMPTY_LIBRARY, "cupsGetDests");
    std::string why;
    EXPECT_EQ(opened.Get(&why), nullptr);
    EXPECT_EQ(why, std::string(INKPOPUP_EMPTY_LIBRARY) + " lacks cupsGetDests");
    // The failed result is still in scope here, so the library was closed by the failed open, not
    // by the result's destructor.
    EXPECT_FALSE(Loaded(INKPOPUP_EMPTY_LIBRARY));
}

TEST(SystemLibraryTest, LibraryWithItsFunctionsStaysLoadedAndAnswers) {
    const auto opened = OpenAnswer(INKPOPUP_EMPTY_LIBRARY, "inkpopup_test_library_answer");
    const AnswerFunctions* functions = opened.Get(nullptr);
    ASSERT_NE(functions, nullptr) << opened.error;
    EXPECT_EQ(functions->answer(), 42);
    EXPECT_TRUE(Loaded(INKPOPUP_EMPTY_LIBRARY));
}

}  // namespace
}  // namespace inkpopup::platform
