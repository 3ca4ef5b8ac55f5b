#pragma once
// A value whose index points into its own data (definition maps with key vectors, entry
// lists with sorted name vectors). A copy takes the data and builds its index anew with
// Data::buildIndex(Index&), so that the copy's index refers to the copy.
#include <utility>

namespace Tarvo {

template <typename Data, typename Index>
struct IndexedData {
    IndexedData() = default;
    IndexedData(const IndexedData& other) : data(other.data) { reindex(); }
    IndexedData& operator=(const IndexedData& other) {
        if (this != &other) {
            data = other.data;
            reindex();
        }
        return *this;
    }
    // A move keeps the elements where they are; both sides are indexed anew (the source empty).
    IndexedData(IndexedData&& other) : data(std::move(other.data)) {
        reindex();
        other.reindex();
    }
    IndexedData& operator=(IndexedData&& other) {
        if (this != &other) {
            data = std::move(other.data);
            reindex();
            other.reindex();
        }
        return *this;
    }
    void reindex() { data.buildIndex(index); }

    Data data;
    Index index;
};

}  // namespace Tarvo
