#pragma once
// Orders map keys that are tuples led by a string by a view of that string, so that a lookup by
// a tuple led by a string_view finds the key without making a string. (std::less<> would compare
// the two tuple types directly, which not every standard library lets a compiler do.)
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

struct TViewKeyLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return Viewed(a) < Viewed(b);
  }

 private:
  template <class T, size_t... I>
  static auto Viewed(const T& t, std::index_sequence<I...>) {
    return std::tuple(std::string_view(std::get<0>(t)), std::get<I + 1>(t)...);
  }
  template <class T>
  static auto Viewed(const T& t) {
    return Viewed(t, std::make_index_sequence<std::tuple_size_v<T> - 1>());
  }
};
