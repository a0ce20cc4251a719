// GoogleTest's view of a Result: ASSERT_TRUE(Succeeded(r)) shows the failure's text.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "engine/Result.h"

namespace corvela::testing_support {

template <typename T>
::testing::AssertionResult Succeeded(const Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << result.error();
}

// The value of a result that should have succeeded; a failure is reported with its text and a
// default value comes back, so the test goes on to its next check.
template <typename T>
T ValueOrFail(Result<T> result) {
  if (!result.ok()) {
    ADD_FAILURE() << "failed: " << result.error();
    return T{};
  }
  return std::move(result).value();
}

}  // namespace corvela::testing_support
