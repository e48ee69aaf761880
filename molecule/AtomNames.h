#pragma once
// The names of a store's atoms, for a caller that wants them beside the
// colours (the store itself keeps only what the painter reads). All names
// share one buffer, so a million atoms cost their bytes and one offset each.
//   Add("C"), Add("Cl") -> Bytes "CCl", Ends {1, 3}; [1] is "Cl"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class TAtomNames {
 public:
  std::size_t Count() const { return Ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : Ends_[i - 1];
    return std::string_view(Bytes_).substr(begin, Ends_[i] - begin);
  }

  void Add(std::string_view name) {
    Bytes_.append(name);
    Ends_.push_back(Bytes_.size());
  }
  // The first count names of other, after these.
  void Append(const TAtomNames& other, std::size_t count) {
    if (count == 0) return;
    const std::uint64_t base = Bytes_.size();
    Bytes_.append(other.Bytes_, 0, other.Ends_[count - 1]);
    for (std::size_t i = 0; i < count; ++i) Ends_.push_back(base + other.Ends_[i]);
  }
  void Clear() {
    Bytes_.clear();
    Ends_.clear();
  }

 private:
  std::string Bytes_;
  std::vector<std::uint64_t> Ends_;
};

}  // namespace vantrel
