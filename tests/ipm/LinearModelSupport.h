#pragma once
// Fixture of the linear- and quadratic-model tests: a framework run with a model holder and a
// model created by its kind's factory, loaded from model data built from (row, column, value)
// entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FrameworkTestSupport.h"
#include "ipm/TvxIpsModelData.h"
#include "ipm/model/TvxIpsModel.h"
#include "ipm/model/TvxIpsModelKinds.h"

namespace ipmtest {

template <class Data, int32_t Kind>
struct ModelRun : FrameworkRun {
    Data data;
    Tarvo::TvxIpsModelHolder* holder = nullptr;
    Tarvo::TvxIpsModelLinear* model = nullptr;

    // Rows default to "= 0", columns to [0, inf).
    ModelRun(int32_t m, int32_t n, std::vector<Triplet> entries, const std::vector<double>& cost) {
        std::stable_sort(entries.begin(), entries.end(), [](const Triplet& a, const Triplet& b) {
            return a.col != b.col ? a.col < b.col : a.row < b.row;
        });
        data.rows = m;
        data.columns = n;
        data.matrix.reset(matrixFromTriplets(m, n, entries));
        data.objective = array(n, 0.0);
        std::copy(cost.begin(), cost.end(), data.objective.get());
        data.rowLower = array(m, 0.0);
        data.rowUpper = array(m, 0.0);
        data.columnLower = array(n, 0.0);
        data.columnUpper = array(n, 1e100);
        EXPECT_EQ(Tarvo::createIpsModelHolder(&holder), 0);
        Tarvo::TvxIpsModel* made = nullptr;
        const auto factory = Kind == Tarvo::kIpsModelQuadratic ? Tarvo::createIpsModelQuadratic : Tarvo::createIpsModelLinear;
        EXPECT_EQ(factory(&made, holder, ctx.clockKind), 0);
        model = static_cast<Tarvo::TvxIpsModelLinear*>(made);
        holder->model = model;
        holder->kind = Kind;
    }
    ~ModelRun() {
        if (model) {
            model->release(&ctx);
            Tarvo::destroyAndFreeObject(&model);
        }
        Tarvo::freeIpsModelHolder(&holder);
    }

    static Tarvo::AlignedArray<double> array(int32_t count, double value) {
        Tarvo::AlignedArray<double> a(Tarvo::ipsAllocArray<double>(count));
        std::fill_n(a.get(), std::max(count, 0), value);
        return a;
    }
    int load() { return model->load(&ctx, &data); }
    // Load, equality form, standard form, variable order and transpose.
    int loadAndForm() {
        int code = load();
        if (code == 0) code = model->makeEqualityForm(&ctx);
        if (code == 0) code = model->makeStandardForm(&ctx, nullptr);
        if (code == 0) code = model->orderVariables(&ctx);
        if (code == 0) code = model->buildTranspose(&ctx);
        return code;
    }
};

using LinearModelRun = ModelRun<Tarvo::TvxIpsModelDataLinear, Tarvo::kIpsModelLinear>;
using QuadraticModelRun = ModelRun<Tarvo::TvxIpsModelDataQuadratic, Tarvo::kIpsModelQuadratic>;

}  // namespace ipmtest
