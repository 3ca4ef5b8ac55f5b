#pragma once
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Tarvo {

// The names of a problem's columns or rows, shared by the copies of the problem until one of
// them changes its names: a solve copies its problem several times (for each flow of a race,
// then for each flow's working copy), and copying a million names costs as much as copying
// the matrix. Reading is as from a vector of strings; every change goes through the members
// below, which first take a private copy when the list is shared. Copies may be made and
// read on several threads at once; one object is changed by one thread at a time.
//
// A list of indexed names (prefix + index: "x0", "x1", ...) holds only its prefix and count
// until its texts are first read: a model with one column per matrix element would otherwise
// hold a string for each. Its size, prefix and count are read without making the texts.
class LineNames {
public:
    using value_type = std::string;
    using size_type = std::size_t;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;  // elements are read only; set() changes one

    LineNames() = default;
    LineNames(std::initializer_list<std::string> names) : names_(share(std::vector<std::string>(names))) {}
    LineNames& operator=(std::vector<std::string> names) {
        names_ = share(std::move(names));
        indexed_.reset();
        return *this;
    }
    LineNames& operator=(std::initializer_list<std::string> names) { return *this = std::vector<std::string>(names); }

    // `count` names prefix + index.
    static LineNames indexed(std::string prefix, size_type count) {
        LineNames names;
        names.indexed_ = std::make_shared<Indexed>();
        names.indexed_->prefix = std::move(prefix);
        names.indexed_->count = count;
        return names;
    }
    // The prefix of an indexed list whose texts are not changed (null otherwise).
    const std::string* indexedPrefix() const { return indexed_ ? &indexed_->prefix : nullptr; }

    const std::vector<std::string>& list() const {
        if (indexed_) return indexed_->texts();
        return names_ ? *names_ : empty_();
    }
    operator const std::vector<std::string>&() const { return list(); }

    size_type size() const { return indexed_ ? indexed_->count : names_ ? names_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::string& operator[](size_type i) const { return list()[i]; }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }

    void set(size_type i, std::string name) { own()[i] = std::move(name); }
    void reserve(size_type count) { own().reserve(count); }
    void resize(size_type count) { own().resize(count); }
    void clear() {
        names_.reset();
        indexed_.reset();
    }
    void push_back(std::string name) { own().push_back(std::move(name)); }
    template <class... Args>
    void emplace_back(Args&&... args) {
        own().emplace_back(std::forward<Args>(args)...);
    }

    friend bool operator==(const LineNames& a, const LineNames& b) { return a.list() == b.list(); }
    friend bool operator==(const LineNames& a, const std::vector<std::string>& b) { return a.list() == b; }
    friend bool operator==(const std::vector<std::string>& a, const LineNames& b) { return a == b.list(); }

private:
    // An indexed list: its texts are made once, on the first read, by whichever copy reads.
    struct Indexed {
        std::string prefix;
        size_type count = 0;
        std::once_flag made;
        std::vector<std::string> list;
        const std::vector<std::string>& texts() {
            std::call_once(made, [this] {
                list.reserve(count);
                for (size_type i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i));
            });
            return list;
        }
    };

    static std::shared_ptr<std::vector<std::string>> share(std::vector<std::string>&& names) {
        return std::make_shared<std::vector<std::string>>(std::move(names));
    }
    static const std::vector<std::string>& empty_() {
        static const std::vector<std::string> none;
        return none;
    }
    // The list to change: a private copy first when another problem shares it (an indexed
    // list becomes a list of texts).
    std::vector<std::string>& own() {
        if (indexed_) {
            names_ = share(std::vector<std::string>(indexed_->texts()));
            indexed_.reset();
            return *names_;
        }
        if (!names_) names_ = std::make_shared<std::vector<std::string>>();
        else if (names_.use_count() > 1) names_ = std::make_shared<std::vector<std::string>>(*names_);
        else std::atomic_thread_fence(std::memory_order_acquire);  // after the last sharer's reads
        return *names_;
    }

    std::shared_ptr<std::vector<std::string>> names_;
    std::shared_ptr<Indexed> indexed_;  // set: an indexed list (names_ unused)
};

}  // namespace Tarvo
