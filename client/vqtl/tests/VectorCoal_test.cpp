/*
 * Checks that VectorCoal holds its first 16 elements within the object and then moves to doubled
 * storage elsewhere, even when the added element comes from the storage being left.
 */
#include "vqtl/VectorCoal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VectorCoal, First16PlacesAreInsideTheObjectThenCapacityDoubles) {
  vqtl::VectorCoal<uint64_t> v;
  const void* inside = v.items();
  EXPECT_GE(inside, static_cast<const void*>(&v));
  EXPECT_LT(inside, static_cast<const void*>(&v + 1));
  for (uint64_t i = 0; i < 16; ++i) EXPECT_EQ(v.add(i * 5), i);
  EXPECT_EQ(v.items(), inside) << "16 elements need no allocation";
  EXPECT_EQ(v.capacity(), 16u);
  v.add(80);
  EXPECT_NE(v.items(), inside);
  EXPECT_EQ(v.capacity(), 32u);
  for (uint64_t i = 17; i < 65; ++i) v.add(i * 5);
  // 65 elements are one too many for 64, so the capacity has gone from 32 through 64 to 128.
  EXPECT_EQ(v.capacity(), 128u);
  ASSERT_EQ(v.count(), 65u);
  for (uint64_t i = 0; i < 65; ++i) ASSERT_EQ(v[i], i * 5);
}

TEST(VectorCoal, AddingAnElementOfItselfAcrossGrowth) {
  vqtl::VectorCoal<int*> v;
  int values[16];
  for (int& x : values) v.add(&x);
  v.add(v[3]);  // the source lives in the storage being replaced
  EXPECT_EQ(v[16], &values[3]);
  v.clear();
  EXPECT_EQ(v.count(), 0u);
  // Clearing drops the elements but keeps the capacity reached by growth.
  EXPECT_EQ(v.capacity(), 32u);
}

TEST(VectorCoal, GrowReservesByDoubling) {
  vqtl::VectorCoal<uint32_t> v;
  v.grow(10);
  EXPECT_EQ(v.capacity(), 16u);
  v.grow(100);
  EXPECT_EQ(v.capacity(), 128u);
  EXPECT_EQ(v.count(), 0u);
}

}  // namespace
