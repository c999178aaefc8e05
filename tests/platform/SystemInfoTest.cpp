/*
 * Checks that OSNameOf maps a version, product type, processor architecture and R2 flag to a
 * system name, with plain "Windows" for anything outside its table. It also checks that
 * DecimalSeparator gives a usable separator.
 */
#include <gtest/gtest.h>

#include "platform/SystemInfo.h"

namespace {

// Named values for the product type and architecture arguments of OSNameOf.
constexpr unsigned Workstation = 1, DomainController = 2, Server = 3;
constexpr unsigned X86 = 0, Ia64 = 6, Amd64 = 9;

// Version 5.2 is XP on an AMD64 workstation whatever the R2 flag, but Server 2003 on IA64 or on a
// server. On a 5.2 server any nonzero R2 flag (1 or 7) adds "R2"; on 5.0 the flag is ignored.
// Versions outside the table fall back to "Windows".
TEST(OSName, EveryRowOfTheTable) {
    const struct {
        unsigned Major, Minor, ProductType, Arch;
        int ServerR2;
        const char* Name;
    } Cases[] = {
        {5, 0, Workstation, X86, 0, "Windows 2000"},
        {5, 0, Server, X86, 1, "Windows 2000"},
        {5, 1, Workstation, X86, 0, "Windows XP"},
        {5, 1, Workstation, Amd64, 0, "Windows XP"},
        {5, 2, Workstation, Amd64, 0, "Windows XP"}, // 64-bit XP
        {5, 2, Workstation, Amd64, 1, "Windows XP"},
        {5, 2, Workstation, Ia64, 0, "Windows Server 2003"},
        {5, 2, Server, Amd64, 0, "Windows Server 2003"},
        {5, 2, DomainController, X86, 0, "Windows Server 2003"},
        {5, 2, Server, X86, 1, "Windows Server 2003 R2"},
        {5, 2, Server, Amd64, 7, "Windows Server 2003 R2"},
        {6, 0, Workstation, X86, 0, "Windows Vista"},
        {6, 0, Server, Amd64, 0, "Windows Server 2008"},
        {6, 0, DomainController, Amd64, 0, "Windows Server 2008"},
        {6, 1, Workstation, Amd64, 0, "Windows 7"},
        {6, 1, Server, Amd64, 0, "Windows Server 2008 R2"},
        {6, 1, DomainController, Amd64, 0, "Windows Server 2008 R2"},
        {4, 0, Workstation, X86, 0, "Windows"},
        {5, 3, Workstation, X86, 0, "Windows"},
        {6, 2, Workstation, Amd64, 0, "Windows"}, // 8 and later without a supported-OS list
        {6, 3, Workstation, Amd64, 0, "Windows"},
        {10, 0, Workstation, Amd64, 0, "Windows"},
    };
    // The message repeats every input, so a failing row can be found.
    for (const auto& C : Cases)
        EXPECT_EQ(OSNameOf(C.Major, C.Minor, C.ProductType, C.Arch, C.ServerR2), C.Name)
            << C.Major << "." << C.Minor << " type " << C.ProductType << " arch " << C.Arch
            << " R2 " << C.ServerR2;
}

// The separator must be a real character: neither empty nor a single space.
TEST(SystemInfo, DecimalSeparatorIsNeitherEmptyNorBlank) {
    const std::string& Separator = DecimalSeparator();
    ASSERT_FALSE(Separator.empty());
    EXPECT_NE(Separator, " ");
}

} // namespace
