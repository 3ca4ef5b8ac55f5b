#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/EmbeddedData.h"
#include "core/Exceptions.h"
#include "core/Plugins.h"
#include "core/platform/Processor.h"

using namespace Tarvo;

namespace {
const std::string kFixtures = TARVEX_FIXTURE_DIR;

std::string decodeText(const std::string& text) {
    auto bytes = base64Decode(text.data(), text.size());
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST(Plugins, FileNames) {
    EXPECT_EQ(pluginFileName("tarvexmilp", 0, 25, 1, "/opt/x"), "/opt/x/libtarvexmilp_0_25_1.so");
    EXPECT_EQ(pluginFileName("tarvexmilp", 0, 25, 1, "/opt/x/"), "/opt/x/libtarvexmilp_0_25_1.so");
    EXPECT_EQ(pluginFileName("tarvexcustomizer", -1, 25, 1, "C:\\lib\\"), "C:\\lib\\libtarvexcustomizer.so");
    EXPECT_EQ(pluginFileName("tarvexcustomizer", -1, 25, 1, ""), "libtarvexcustomizer.so");
}

TEST(Plugins, CustomizerLoadsAndListsItems) {
    auto loader = loadCustomizerDll(-1, 25, 1, kFixtures + "/customizer");
    ASSERT_NE(loader, nullptr);
    std::vector<CustomizerItem> items;
    loader->appendItems(items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], CustomizerItem("\"Method\"", "1"));
    EXPECT_EQ(loadedCustomizerPath(), kFixtures + "/customizer/libtarvexcustomizer.so");
    // The library that loaded serves later calls, whatever directory they name.
    EXPECT_NE(loadCustomizerDll(-1, 25, 1, "/nonexistent"), nullptr);
}

TEST(Plugins, SecondAttemptFromAnotherDirectory) {
    EXPECT_EQ(loadMilpLibrary(0, 25, 1, "/nonexistent/home"), nullptr);
    EXPECT_EQ(loadMilpLibrary(0, 25, 1, "/nonexistent/home/"), nullptr);  // same directory: no new try
    auto solver = loadMilpLibrary(0, 25, 1, kFixtures + "/milp");
    ASSERT_NE(solver, nullptr);
    void* lib = dlopen((kFixtures + "/milp/libtarvexmilp_0_25_1.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto live = reinterpret_cast<int (*)()>(dlsym(lib, "fixtureLiveObjects"));
    EXPECT_EQ(live(), 1);
    solver.reset();  // the library's own destroy entry takes the object back
    EXPECT_EQ(live(), 0);
    dlclose(lib);
}

TEST(Plugins, RelativeDirectoriesAreNotSearched) {
    EXPECT_EQ(loadMilpLibrary(0, 25, 1, ""), nullptr);
    EXPECT_EQ(loadMilpLibrary(0, 25, 1, "relative/dir"), nullptr);
    EXPECT_TRUE(loadedMilpPath().empty());
}

TEST(Plugins, LibraryWithoutBothEntriesIsRefused) {
    EXPECT_EQ(loadCustomizerDll(-1, 25, 1, kFixtures + "/broken"), nullptr);
    // The first record stays empty for good; the second attempt may still load another library.
    EXPECT_NE(loadCustomizerDll(-1, 25, 1, kFixtures + "/customizer"), nullptr);
}

TEST(Plugins, ItemNameScrambleRoundTrip) {
    for (std::string name : {"Method", "\"SPX/PrimalTolerance\"", "MIP/GapRel", ""}) {
        const std::string scrambled = scrambleItemName(name);
        if (!name.empty()) { EXPECT_NE(scrambled, name); }
        EXPECT_EQ(unscrambleItemName(scrambled), name);
    }
}

TEST(Base64, EncodeDecode) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), coded);
        EXPECT_EQ(decodeText(coded), plain);
    }
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    const std::string text = base64Encode(all.data(), all.size());
    EXPECT_EQ(base64Decode(text.data(), text.size()), all);
}

TEST(Base64, LenientDecoding) {
    EXPECT_EQ(decodeText("Zm8"), decodeText("Zm8="));    // three characters without "="
    EXPECT_EQ(decodeText("Zm9v"), "foo");                  // four without "=": three bytes
    EXPECT_EQ(decodeText("-_.,"), decodeText("+/+/"));     // URL-safe and alternative characters
    EXPECT_EQ(decodeText("Zm9vY").size(), 4u);             // 4k+1: last group reads a zero
    EXPECT_EQ(decodeText("@@@@"), std::string(3, '\0'));   // unknown characters read as 0
}

TEST(EmbeddedData, ModelsDecodeToFlatbuffers) {
    for (const std::string* text : {&strategyPredictorModelText(), &simplexSelectorModelText()}) {
        const std::string bytes = decodeText(*text);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(4, 4), "TFL3");
    }
    EXPECT_STREQ(kNetworkLinkCapName, "Link cap");
}

TEST(Processor, AlignmentRules) {
    ProcessorFeatures f;
    EXPECT_EQ(simdAlignmentFor(f), 8);
    f.leaf1Edx = 1u << 26;
    EXPECT_EQ(simdAlignmentFor(f), 16);
    f.leaf7Ebx = 1u << 5;
    EXPECT_EQ(simdAlignmentFor(f), 32);
    f.leaf7Ebx |= 1u << 16;
    EXPECT_EQ(simdAlignmentFor(f), 64);
    // The recorded processor of this machine: an x86-64 always has SSE2.
    EXPECT_GE(getSimdAlignment(), 16);
    EXPECT_FALSE(processorFeatures().vendor.empty());
}
