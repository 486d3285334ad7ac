#pragma once

#include <QString>

// A system-wide marker with a name that tells other software this program runs.
// It vanishes with the process; creating it never fails loudly and nothing reads it back.
class TProcessMarker
{
public:
    explicit TProcessMarker(const QString &name);
    ~TProcessMarker();
    TProcessMarker(const TProcessMarker &) = delete;
    TProcessMarker &operator=(const TProcessMarker &) = delete;

    // Whether this process holds the marker (false when another process already did).
    bool owned() const { return m_handle >= 0; }

private:
    int m_handle = -1;
};
