// The loader of libraries opened on first use: a table is filled whole or not
// at all, once, whichever thread asks first, and a library found missing stays
// missing without being asked again.
#include "platform/posix/dyn_library.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace dyn = platform::dyn;

// Functions of the C maths library, which every C++ program has loaded, and
// one that no library has.
struct Maths {
    double (*cos)(double) = nullptr;
    double (*sin)(double) = nullptr;
    double (*absent)(double) = nullptr;
};
constexpr dyn::Symbol<Maths> kCos{"cos", &dyn::put<Maths, &Maths::cos>};
constexpr dyn::Symbol<Maths> kSin{"sin", &dyn::put<Maths, &Maths::sin>};
constexpr dyn::Symbol<Maths> kAbsent{"lantern_no_such_function", &dyn::put<Maths, &Maths::absent>};

constexpr const char* kMaths = "libm.so.6";
constexpr const char* kMissing = "liblantern-missing.so.0";

TEST(DynLibrary, ATableIsFilledWholeOrNotAtAll) {
    const struct {
        const char* what;
        const char* soname;
        std::vector<dyn::Symbol<Maths>> symbols;
        bool filled;
    } cases[] = {
        {"a library that is missing", kMissing, {kCos, kSin}, false},
        {"a function missing after found ones", kMaths, {kCos, kSin, kAbsent}, false},
        {"a function missing before found ones", kMaths, {kAbsent, kCos}, false},
        {"every function found", kMaths, {kCos, kSin}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Maths table;
        EXPECT_EQ(dyn::fill<Maths>(table, c.soname, c.symbols), c.filled);
        if (c.filled) {
            ASSERT_NE(table.cos, nullptr);
            ASSERT_NE(table.sin, nullptr);
            EXPECT_EQ(table.cos(0.0), 1.0);
            EXPECT_EQ(table.sin(0.0), 0.0);
        } else {
            EXPECT_EQ(table.cos, nullptr) << "no slot is filled";
            EXPECT_EQ(table.sin, nullptr) << "no slot is filled";
        }
        EXPECT_EQ(table.absent, nullptr);

        const Maths* loaded = dyn::load<Maths>(c.soname, c.symbols);
        EXPECT_EQ(loaded != nullptr, c.filled);
        delete loaded;
    }
}

// Each kind of table is filled once in a process; tests that use one keep it
// to themselves.
struct Shared {
    double (*cos)(double) = nullptr;
};
constexpr dyn::Symbol<Shared> kSharedSymbols[] = {{"cos", &dyn::put<Shared, &Shared::cos>}};

TEST(DynLibrary, TheFirstUseFillsOneTableForEveryThread) {
    std::vector<const Shared*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = dyn::first_use<Shared>(kMaths, kSharedSymbols, ""); });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const Shared* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(seen[0]->cos(0.0), 1.0);
    EXPECT_FALSE(dyn::missing<Shared>.load());

    // A test's stand-in name is loaded afresh and leaves the table alone.
    EXPECT_EQ(dyn::first_use<Shared>(kMaths, kSharedSymbols, kMissing), nullptr);
    EXPECT_EQ(dyn::first_use<Shared>(kMaths, kSharedSymbols, ""), seen[0]);
    EXPECT_FALSE(dyn::missing<Shared>.load());
}

struct Unfound {
    double (*cos)(double) = nullptr;
};
constexpr dyn::Symbol<Unfound> kUnfoundSymbols[] = {{"cos", &dyn::put<Unfound, &Unfound::cos>}};

TEST(DynLibrary, AMissingLibraryIsToldWithoutBeingAskedAgain) {
    EXPECT_FALSE(dyn::missing<Unfound>.load()) << "not known before it is asked for";
    EXPECT_EQ(dyn::first_use<Unfound>(kMissing, kUnfoundSymbols, ""), nullptr);
    EXPECT_TRUE(dyn::missing<Unfound>.load());
    // The name is not tried again: the loadable one now gets the same answer.
    EXPECT_EQ(dyn::first_use<Unfound>(kMaths, kUnfoundSymbols, ""), nullptr);
}

}  // namespace
