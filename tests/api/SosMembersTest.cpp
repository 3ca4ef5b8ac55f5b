// An SOS set names each of its columns once: a set that names one twice is refused with -2000
// and a line naming the set, the column and the two places, and a call of several sets adds
// none of them.
#include <string>

#include "ApiFixture.h"

using namespace apitest;

namespace {

class SosMembers : public ApiTest {};

}  // namespace

TEST_F(SosMembers, ASetNamingAColumnTwiceIsRefusedAndNoSetOfTheCallIsAdded) {
    addColumns(4);
    const int first[] = {0, 1};
    ASSERT_EQ(Tvx_addSOS(model, 2, 1, first, nullptr), 0);
    const struct {
        const char* what;
        int sets, total;
        int types[2], starts[2], members[5];
        std::string line;
    } cases[] = {
        {"the second set names c1 twice", 2, 5, {1, 2}, {0, 2}, {2, 3, 1, 0, 1},
         "SOS set 1: column 1 [c1] is a member twice (members 0 and 2)"},
        {"the first set names c3 three times", 2, 5, {2, 1}, {0, 3}, {3, 3, 3, 0, 1},
         "SOS set 0: column 3 [c3] is a member twice (members 0 and 1)"},
        {"the earliest repeat is named, not the smallest column", 1, 5, {1, 0}, {0, 0}, {2, 0, 1, 2, 0},
         "SOS set 0: column 2 [c2] is a member twice (members 0 and 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        EXPECT_EQ(Tvx_addSOSs(model, c.sets, c.total, c.types, c.starts, c.members, nullptr), -2000);
        EXPECT_EQ(log, c.line + ": refused.\n");
        EXPECT_EQ(Tvx_getNumSOSs(model), 1);
    }
    const int twice[] = {2, 2};
    log.clear();
    EXPECT_EQ(Tvx_addSOS(model, 2, 2, twice, nullptr), -2000);
    EXPECT_EQ(log, "SOS set: column 2 [c2] is a member twice (members 0 and 1): refused.\n");
    EXPECT_EQ(Tvx_getNumSOSs(model), 1);

    // Sets that share a column are fine: each names it once.
    const int types[] = {1, 2}, starts[] = {0, 2}, members[] = {1, 2, 2, 3};
    EXPECT_EQ(Tvx_addSOSs(model, 2, 4, types, starts, members, nullptr), 0);
    EXPECT_EQ(Tvx_getNumSOSs(model), 3);
}
