// The program's entry: creates the long-lived objects in order and runs the event loop.

#include "Program.h"
#include "common/CrashReporter.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Quenby"));
    TApplication::setOrganizationName(QStringLiteral("Orrintek Software"));
    create_program_objects();
    const int result = TApplication::exec();
    destroy_program_objects();
    return result;
}
