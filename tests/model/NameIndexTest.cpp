#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "model/ElementStore.h"
#include "model/NameIndex.h"

using namespace Tarvo;

TEST(NameIndex, FirstInsertGrowsAndLookupIsCaseSensitive) {
    NameIndex names;
    EXPECT_EQ(names.capacity(), 0);
    EXPECT_EQ(names.lookup("x"), -1);
    EXPECT_TRUE(names.insert(0, "Alpha"));
    EXPECT_EQ(names.capacity(), 1000);
    EXPECT_TRUE(names.insert(1, "alpha"));
    EXPECT_EQ(names.lookup("Alpha"), 0);
    EXPECT_EQ(names.lookup("alpha"), 1);
    EXPECT_EQ(names.lookup("ALPHA"), -1);
    EXPECT_EQ(names.nameAt(5), nullptr);
    EXPECT_STREQ(names.nameAt(1), "alpha");
}

TEST(NameIndex, LongNamesWithSharedPrefixAndLengthBothResolve) {
    NameIndex names;
    std::string a(120, 'q'), b(120, 'q');
    a[100] = 'a';
    b[100] = 'b';  // same first 81 characters and length: same home record
    names.insert(3, a.c_str());
    names.insert(7, b.c_str());
    EXPECT_EQ(names.lookup(a.c_str()), 3);
    EXPECT_EQ(names.lookup(b.c_str()), 7);
    names.grow(5000, false);  // rehash keeps both
    EXPECT_EQ(names.lookup(a.c_str()), 3);
    EXPECT_EQ(names.lookup(b.c_str()), 7);
}

TEST(NameIndex, RemovalInsideChainKeepsLaterNamesAndDuplicatesAreRefused) {
    // Names of 90 equal characters except the last differ only beyond position 81, so
    // they all share one chain.
    NameIndex names;
    std::vector<std::string> chain;
    for (int i = 0; i < 5; ++i) {
        chain.push_back(std::string(89, 'z') + char('a' + i));
        names.insert(i, chain.back().c_str());
    }
    names.remove(2);
    EXPECT_EQ(names.nameAt(2), nullptr);
    EXPECT_EQ(names.lookup(chain[2].c_str()), -1);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(names.lookup(chain[i].c_str()), i);
    names.insert(9, chain[2].c_str());  // reuses the emptied record
    EXPECT_EQ(names.lookup(chain[2].c_str()), 9);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(names.insert(10, chain[4].c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Duplicate row/column name: " + chain[4] +
                  "\n       : Default row/column name will be used.\n");
    EXPECT_EQ(names.nameAt(10), nullptr);
    EXPECT_EQ(names.lookup(chain[4].c_str()), 4);
    names.grow(names.capacity(), true);  // a rebuild meets no duplicate
    EXPECT_EQ(names.lookup(chain[4].c_str()), 4);
}

TEST(NameIndex, ManyRenamesNeverExhaustTheTable) {
    NameIndex names;
    for (int round = 0; round < 20000; ++round) {
        int index = round % 7;
        names.insert(index, ("n" + std::to_string(round)).c_str());
    }
    for (int index = 0; index < 7; ++index) {
        int last = 19999 - ((19999 - index) % 7);
        EXPECT_EQ(names.lookup(("n" + std::to_string(last)).c_str()), index);
    }
    EXPECT_EQ(names.lookup("n0"), -1);
}

TEST(NameIndex, EveryNameIsSharedOnlyWhenEachIndexIsNamedAndChangesStayApart) {
    NameIndex names;
    names.grow(3, false);  // sized as a reader sizes it: the list holds exactly the lines
    for (const char* name : {"a", "b", "c"}) names.insert(names.count(), name);
    EXPECT_EQ(names.everyName(2), nullptr);  // the list holds more than two
    ASSERT_NE(names.everyName(3), nullptr);
    const LineNames copy = *names.everyName(3);
    EXPECT_EQ(copy, (std::vector<std::string>{"a", "b", "c"}));
    names.setAt(1, "renamed");  // the copy keeps the names it was made with
    names.remove(2);
    EXPECT_EQ(copy, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_STREQ(names.nameAt(1), "renamed");
    EXPECT_EQ(names.nameAt(2), nullptr);
    EXPECT_EQ(names.everyName(3), nullptr);  // index 2 has no name
}

TEST(NameIndex, ReleasedTableStillFindsNamesAndComesBackForChanges) {
    NameIndex names;
    for (const char* name : {"a", "b", "c"}) names.insert(names.count(), name);
    names.releaseTable();
    EXPECT_EQ(names.lookup("b"), 1);  // by scanning
    EXPECT_EQ(names.lookup("d"), -1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(names.insert(3, "a"));  // the rebuilt table still refuses a duplicate
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_TRUE(names.insert(3, "d"));
    names.releaseTable();
    names.grow(5000, false);  // growing leaves it released
    names.remove(0);
    EXPECT_EQ(names.lookup("a"), -1);
    EXPECT_EQ(names.lookup("d"), 3);
    EXPECT_EQ(names.capacity(), 5000);
}

TEST(NameIndex, IndexedNamesGoInWithoutATableUntilAnotherNameComes) {
    NameIndex names;
    names.useIndexedNames("x");
    names.grow(4, false);
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(names.insert(i, ("x" + std::to_string(i)).c_str()));
    EXPECT_EQ(names.lookup("x2"), 2);
    for (const char* absent : {"x02", "x4", "x", "y1", "x-1", "x99999999999"})
        EXPECT_EQ(names.lookup(absent), -1) << absent;
    // The shared list is indexed: its size and prefix come without texts, which are made
    // when read; a change to the copy makes it a list of its own.
    ASSERT_NE(names.everyName(4), nullptr);
    LineNames copy = *names.everyName(4);
    ASSERT_NE(copy.indexedPrefix(), nullptr);
    EXPECT_EQ(*copy.indexedPrefix(), "x");
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy, (std::vector<std::string>{"x0", "x1", "x2", "x3"}));
    EXPECT_STREQ(names.nameAt(3), "x3");
    copy.set(0, "first");
    EXPECT_EQ(copy.indexedPrefix(), nullptr);
    EXPECT_EQ(copy, (std::vector<std::string>{"first", "x1", "x2", "x3"}));
    EXPECT_STREQ(names.nameAt(0), "x0");
    names.remove(1);
    EXPECT_EQ(names.lookup("x1"), -1);
    EXPECT_EQ(names.everyName(4), nullptr);
    // Another name brings the table back, which still refuses a name held elsewhere.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(names.insert(1, "x3"));
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_TRUE(names.insert(1, "b"));
    EXPECT_EQ(names.lookup("b"), 1);
    EXPECT_EQ(names.lookup("x3"), 3);
    EXPECT_THROW(names.useIndexedNames("x"), ErrorException);  // only for an empty index
}

TEST(ElementPool, FreedSlotIsReusedLastFreedFirst) {
    ElementPool pool;
    pool.reserveSlots(10);
    pool.ensureLines(ElementPool::Second, 0, 4);
    int32_t rows[] = {0, 1, 2};
    double vals[] = {1, 2, 3};
    pool.addLine(ElementPool::Second, 0, 3, rows, vals);
    pool.ensureLines(ElementPool::First, 3, 4);
    EXPECT_EQ(pool.slots, 3);
    EXPECT_EQ(pool.find(5, 5), -1);
    EXPECT_EQ(pool.remove(0, 0, 3, 4), 0);
    EXPECT_EQ(pool.remove(2, 0, 3, 4), 2);
    EXPECT_EQ(pool.get(2, 0), 0.0);
    int32_t one[] = {1};
    double v[] = {7};
    pool.addLine(ElementPool::Second, 1, 1, one, v);
    EXPECT_EQ(pool.find(1, 1), 2);  // the most recently freed slot
    pool.addLine(ElementPool::First, 2, 1, one, v);
    EXPECT_EQ(pool.find(2, 1), 0);
    EXPECT_EQ(pool.slots, 3);
    EXPECT_EQ(pool.countLive(), 3);
    int n = 0;
    pool.forEachInLine(ElementPool::Second, 1, [&](int32_t, const StoreElement& e) {
        EXPECT_EQ(e.column, 1);
        ++n;
    });
    EXPECT_EQ(n, 2);
}

TEST(ElementHash, UnbuiltFindsNothing) {
    ElementHash hash;
    ElementVector pool(4);
    pool[0] = {1, 2, 3.0};
    EXPECT_EQ(hash.find(pool, 1, 2), -1);
    hash.setCovered(1);
    hash.rebuild(pool, 4, true);
    EXPECT_EQ(hash.find(pool, 1, 2), 0);
}
