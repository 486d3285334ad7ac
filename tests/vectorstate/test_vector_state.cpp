// The registers' state Qt's string hash leaves, and its clearing.

#include <QHash>
#include <QString>
#include <QTest>

#include <optional>

#include "common/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Whether the upper halves of the wide vector registers are in use, as the
// processor tracks it; nothing where it cannot tell.
std::optional<bool> upper_halves_in_use()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // XGETBV needs the system to have enabled it; with ECX = 1 it reads which
    // register states are in use, where the processor can tell.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0 ||
        !__get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) || (eax & (1U << 2)) == 0)
        return std::nullopt;
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1U << 2)) != 0; // the AVX state
#else
    return std::nullopt;
#endif
}

} // namespace

class TestVectorState : public QObject
{
    Q_OBJECT

private slots:
    void cleared_after_a_string_hash();
};

void TestVectorState::cleared_after_a_string_hash()
{
    QHash<QString, int> names;
    names.insert(QStringLiteral("gages"), 1);
    QVERIFY(names.contains(QStringLiteral("gages")));
    const std::optional<bool> before = upper_halves_in_use();
    if (!before)
        QSKIP("The processor does not tell which register states are in use.");
    if (!*before)
        QSKIP("Qt's hash left the upper halves clear on this processor.");
    clear_vector_upper_halves();
    QCOMPARE(upper_halves_in_use(), std::optional<bool>(false));
}

QTEST_GUILESS_MAIN(TestVectorState)
#include "test_vector_state.moc"
