#include "console/countoption.h"

namespace Console
{

bool parseCount(const QString &text, int minimum, int *value)
{
    bool ok = false;
    const int given = text.toInt(&ok);
    if (!ok || given < minimum)
        return false;
    *value = given;
    return true;
}

} // namespace Console
