// An OPTIMAL answer of a semidefinite file is measured on the user's model before it is
// reported. The fixture, found by the solving fuzz target, is a small H-infinity problem with
// changed entries (coefficients up to 1.6e8, duals of about 1e10), so the terms of a row are
// large while its side is 0 or -1. The first run's answer missed row c9's side 0 by 2.1e-5,
// within 1e-6 of the row's largest term only: no OPTIMAL. The run now solves again and ends
// SUB-OPTIMAL; an OPTIMAL, should a later change reach one, must pass the checker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AnswerCheck.h"
#include "StoreExtras.h"
#include "api/ApiFixture.h"
#include "tarvex.h"

namespace {

class SdpOptimalCheck : public apitest::ApiTest {};

TEST_F(SdpOptimalCheck, AnOptimalAnswerMeetsTheRowsRelativeToTheirSides) {
    const std::string path = (std::filesystem::path(TARVEX_TEST_DATA) / "sdp-hinf-large-duals.dat-s").string();
    ASSERT_EQ(Tvx_readProb(model, path.c_str()), 0) << log;
    const TvxResult code = Tvx_solveProb(model);
    const int status = Tvx_getStatus(model);
    // OPTIMAL only with a code of 0; never UNKNOWN with 0.
    EXPECT_FALSE(code == 0 && status == 0) << log;
    if (status != 1) return;
    ASSERT_EQ(code, 0) << log;
    const answercheck::Report report = answercheck::checkAnswer(model, answercheck::storeExtras(model));
    EXPECT_TRUE(report.passes(1e-6)) << report.describe() << "\n" << log;
}

}  // namespace
