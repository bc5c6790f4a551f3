#pragma once
// The answers a fake gives to the questions it is asked, in the order they come.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>

template <class T>
class TScriptedAnswers : public std::deque<T> {
 public:
  using std::deque<T>::deque;
  using std::deque<T>::operator=;
  // The next answer of the script; once it has run out Otherwise, or without one a failure of
  // the test that names sAsked, and T{}.
  T Next(const std::string& sAsked, std::optional<T> Otherwise = std::nullopt) {
    if (this->empty()) {
      if (Otherwise) return *Otherwise;
      ADD_FAILURE() << "unexpected question: " << sAsked;
      return T{};
    }
    T Answer = std::move(this->front());
    this->pop_front();
    return Answer;
  }
};
