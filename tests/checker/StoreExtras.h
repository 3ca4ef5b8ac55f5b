#pragma once
// The extras of the answer checker that only the model's store knows (the interface has no
// call that lists them), for test programs, benchmarks and fuzz targets linked with the
// library itself. The checker still reads every value and coefficient through the interface.
#include <algorithm>
#include <map>
#include <vector>

#include "AnswerCheck.h"
#include "api/Handles.h"

namespace answercheck {

// What the interface cannot list about the model and its store knows: the second-order
// cones (leading members first), the orders of the matrix variables, and the matrices whose
// entries are columns (a semidefinite file read into columns). The checker still reads every
// value and coefficient through the interface.
inline ModelExtras storeExtras(Tvx_Mdl* handle) {
    ModelExtras extras;
    Tarvo::Model& model = *Tarvo::toModel(handle);
    if (model.ensureStoreLoaded() != 0 || !model.store) return extras;
    const Tarvo::ModelStore& store = *model.store;
    for (int b = 0; b < store.symMatCount(); ++b) {
        const Tarvo::SymMatVariable* v = store.findSymMat(b);
        extras.matrixOrders.push_back(v ? v->dimension : 0);
    }
    const Tarvo::ColumnCone* records = store.columnCones();
    if (!records) return extras;
    std::map<int, size_t> coneOf;
    std::map<int, std::vector<int>> entriesOf;  // matrix -> its columns
    for (int j = 0; j < store.columnCount(); ++j) {
        const Tarvo::ColumnCone& r = records[j];
        if (r.kind == Tarvo::ConeKind::Quadratic || r.kind == Tarvo::ConeKind::RotatedQuadratic) {
            auto [it, added] = coneOf.emplace(r.coneIndex, extras.cones.size());
            if (added) extras.cones.push_back({r.kind, {}});
            std::vector<int>& members = extras.cones[it->second].members;
            size_t leads = 0;
            while (leads < members.size() && records[members[leads]].position == 0) ++leads;
            members.insert(r.position == 0 ? members.begin() + long(leads) : members.end(), j);
        } else if (r.kind == Tarvo::ConeKind::SymMatEntry && r.position >= 0 && r.position2 >= 0) {
            entriesOf[r.coneIndex].push_back(j);
        }
    }
    for (const auto& [matrix, columns] : entriesOf) {
        ModelExtras::ColumnMatrix held;
        for (int j : columns) held.order = std::max({held.order, records[j].position + 1, records[j].position2 + 1});
        held.columns.assign(size_t(held.order) * size_t(held.order), -1);
        for (int j : columns)
            held.columns[size_t(records[j].position) + size_t(records[j].position2) * size_t(held.order)] = j;
        extras.columnMatrices.push_back(std::move(held));
    }
    return extras;
}

}  // namespace answercheck
