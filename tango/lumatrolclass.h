#pragma once

#include <tango/tango.h>

namespace TangoServer
{

class QtThread;

// The Tango class Lumatrol: its attributes (from attributeDefinitions()), its device property Address, and
// one LumatrolDevice for each device name the database or -dlist gives.
class LumatrolClass : public Tango::DeviceClass
{
public:
    static constexpr const char *className = "Lumatrol";

    // The one instance, made by the server's class factory; the devices run their units in the Qt thread.
    static LumatrolClass *init(QtThread *qtThread);

protected:
    void command_factory() override {}
    void attribute_factory(std::vector<Tango::Attr *> &attributes) override;
    void device_factory(const Tango::DevVarStringArray *names) override;

private:
    LumatrolClass(std::string &name, QtThread *qtThread);

    QtThread *qtThread;
};

} // namespace TangoServer
