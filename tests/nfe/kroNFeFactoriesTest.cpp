// The process-wide factory table read by new components on several threads
// while a host keeps changing it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "datasets/kroNFeConverter.h"
#include "kroTestSupport.h"
#include "nfe/kroNFe.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

thread_local int tMadeBy = 0;

class FactoriesTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FSaved = NFeFactories();
  }
  void TearDown() override {
    NFeFactories() = FSaved;
    TempDirTest::TearDown();
  }
  TkroNFeFactories FSaved;
};

// Two whole tables told apart by their Vexa entry and by whether they have a
// converter: a component must copy one or the other, never half of each.
TEST_F(FactoriesTest, ComponentsCreatedWhileTheTableChangesCopyOneWholeTable) {
  TkroNFeFactories a = NFeFactories(), b = NFeFactories();
  a.Vexa = [] {
    tMadeBy = 1;
    return CreateVexaX();
  };
  a.Conversor = nullptr;
  b.Vexa = [] {
    tMadeBy = 2;
    return CreateVexaX();
  };
  b.Conversor = [] { return std::unique_ptr<TkroNFeConverter>(); };
  NFeFactories() = a;

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0}, created{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 150; ++i) {
        TkroNFe nfe;
        tMadeBy = 0;
        nfe.Factories().Vexa();
        if ((tMadeBy == 2) != static_cast<bool>(nfe.Factories().Conversor)) ++mixed;
        ++created;
      }
    });
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 3 == 0)
        NFeFactories() = i % 2 ? a : b;
      else  // one entry at a time, as hosts do; the reader may see either
        NFeFactories().Danfe = nullptr;
      if (i % 50 == 0) std::this_thread::yield();
    }
  });
  for (auto& r : readers) r.join();
  stop = true;
  writer.join();
  EXPECT_EQ(created, 600);
  EXPECT_EQ(mixed, 0);
}

TEST_F(FactoriesTest, OneEntryChangedThroughTheTableReachesTheNextComponent) {
  NFeFactories().Vexa = [] {
    tMadeBy = 7;
    return CreateVexaX();
  };
  // Reading the table while writing it in one expression must not deadlock.
  NFeFactories().VexaUtils = NFeFactories().VexaUtils;
  TkroNFe nfe;
  tMadeBy = 0;
  ASSERT_TRUE(nfe.Factories().Vexa);
  nfe.Factories().Vexa();
  EXPECT_EQ(tMadeBy, 7);
  TkroNFeFactories copy = NFeFactories();
  EXPECT_TRUE(copy.VexaUtils);
}

}  // namespace
}  // namespace kro
