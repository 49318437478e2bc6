// The five versions' service tables as the host interface lays them out (AddOn::LayoutFor). Every service moves
// from one version to the next, so that an add-on bound with another version's layout finds none of its
// services where it looks for them.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <map>

#include "AddOn/AddOnInterface.hpp"
#include "HostSim/Services.hpp"

namespace {

using HostSim::NameOf;
using HostSim::Service;
using HostSim::SlotOf;

constexpr std::array<int, 5> kVersions = {25, 26, 27, 28, 29};

TEST(ServiceLayouts, EachVersionHasItsTableSizeWithEveryServiceInASlotOfItsOwn)
{
    const std::map<int, std::size_t> tableBytes = {{25, 4928}, {26, 5000}, {27, 5184}, {28, 5144}, {29, 5152}};
    for (int version : kVersions) {
        const AddOn::ServiceLayout layout = AddOn::LayoutFor(version);
        EXPECT_EQ(layout.tableBytes, tableBytes.at(version)) << "Archicad " << version;
        std::map<std::size_t, const char*> taken;
        for (std::size_t i = 0; i < HostSim::kServiceCount; ++i) {
            const char* service = NameOf(Service(i));
            const std::size_t slot = SlotOf(layout, Service(i));
            EXPECT_EQ(slot % sizeof(void*), 0u) << service << " in Archicad " << version;
            EXPECT_LE(slot + sizeof(void*), layout.tableBytes) << service << " in Archicad " << version;
            const auto [holder, own] = taken.emplace(slot, service);
            EXPECT_TRUE(own) << service << " shares slot 0x" << std::hex << slot << " with " << holder->second
                             << " in Archicad " << std::dec << version;
        }
    }
}

TEST(ServiceLayouts, NoServiceHasTheSameSlotInTwoVersions)
{
    for (std::size_t i = 0; i < HostSim::kServiceCount; ++i) {
        std::map<std::size_t, int> versionAt;
        for (int version : kVersions) {
            const std::size_t slot = SlotOf(AddOn::LayoutFor(version), Service(i));
            const auto [first, own] = versionAt.emplace(slot, version);
            EXPECT_TRUE(own) << NameOf(Service(i)) << " is at 0x" << std::hex << slot << " in Archicad " << std::dec
                             << first->second << " and " << version;
        }
    }
}

}  // namespace
