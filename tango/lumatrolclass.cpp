#include "tango/lumatrolclass.h"

#include "tango/attributes.h"
#include "tango/lumatroldevice.h"

namespace TangoServer
{

namespace
{

long tangoType(ValueType type)
{
    switch (type) {
    case ValueType::Double:
        return Tango::DEV_DOUBLE;
    case ValueType::Long:
        return Tango::DEV_LONG;
    case ValueType::Enum:
        return Tango::DEV_ENUM;
    case ValueType::Boolean:
        return Tango::DEV_BOOLEAN;
    case ValueType::String:
        break;
    }
    return Tango::DEV_STRING;
}

Tango::AttrWriteType tangoAccess(Access access)
{
    switch (access) {
    case Access::Read:
        return Tango::READ;
    case Access::ReadWrite:
        return Tango::READ_WRITE;
    case Access::Write:
        break;
    }
    return Tango::WRITE;
}

// One attribute of the table; the device reads and writes it by its index.
class UnitAttribute : public Tango::Attr
{
public:
    UnitAttribute(int index, const AttributeDefinition &definition)
        : Tango::Attr(definition.name.toStdString().c_str(), tangoType(definition.type),
                      tangoAccess(definition.access)),
          index(index)
    {
        Tango::UserDefaultAttrProp properties;
        const auto set = [](void (Tango::UserDefaultAttrProp::*setter)(const char *),
                            Tango::UserDefaultAttrProp &on, const QString &value) {
            if (!value.isEmpty())
                (on.*setter)(value.toStdString().c_str());
        };
        set(&Tango::UserDefaultAttrProp::set_label, properties, definition.label);
        set(&Tango::UserDefaultAttrProp::set_unit, properties, definition.unit);
        set(&Tango::UserDefaultAttrProp::set_format, properties, definition.format);
        set(&Tango::UserDefaultAttrProp::set_description, properties, definition.description);
        set(&Tango::UserDefaultAttrProp::set_min_value, properties, definition.minimum);
        set(&Tango::UserDefaultAttrProp::set_max_value, properties, definition.maximum);
        set(&Tango::UserDefaultAttrProp::set_event_abs_change, properties, definition.changeStep);
        set(&Tango::UserDefaultAttrProp::set_archive_event_abs_change, properties, definition.archiveStep);
        set(&Tango::UserDefaultAttrProp::set_min_alarm, properties, definition.minimumAlarm);
        set(&Tango::UserDefaultAttrProp::set_max_alarm, properties, definition.maximumAlarm);
        if (definition.access != Access::Write)
            properties.set_archive_event_period(std::to_string(archivePeriodMs).c_str());
        if (!definition.enumLabels.isEmpty()) {
            std::vector<std::string> labels;
            for (const QString &label : definition.enumLabels)
                labels.push_back(label.toStdString());
            properties.set_enum_labels(labels);
        }
        set_default_properties(properties);
        // Pushed from code on every new value, with Tango checking the thresholds: nothing polls.
        if (definition.access != Access::Write) {
            set_change_event(true, true);
            set_archive_event(true, true);
        } else {
            // A written value is an event of its own: the unit does not report these set points.
            set_change_event(true, false);
            set_archive_event(true, false);
            // What reading a set point the unit does not report gives: the value last written, kept in the
            // database over a restart. Only kept: it never goes to the unit again.
            set_memorized();
            set_memorized_init(false);
        }
    }

    // The cast holds because device_factory makes no other kind of device. The value comes from
    // the snapshot that read_attr_hardware took earlier in the same request.
    void read(Tango::DeviceImpl *device, Tango::Attribute &attribute) override
    {
        static_cast<LumatrolDevice *>(device)->readAttribute(index, attribute);
    }

    void write(Tango::DeviceImpl *device, Tango::WAttribute &attribute) override
    {
        static_cast<LumatrolDevice *>(device)->writeAttribute(index, attribute);
    }

private:
    // One attribute object serves all devices of the class, so it holds no value, just its place
    // in the table.
    int index;
};

LumatrolClass *theClass = nullptr;

} // namespace

LumatrolClass *LumatrolClass::init(QtThread *qtThread)
{
    // A later call returns the first instance and ignores its argument.
    if (!theClass) {
        std::string name = className;
        theClass = new LumatrolClass(name, qtThread);
    }
    return theClass;
}

LumatrolClass::LumatrolClass(std::string &name, QtThread *qtThread)
    : Tango::DeviceClass(name), qtThread(qtThread)
{
    // Named strings, because Tango takes them by non-const reference. They inform the tools that
    // set up a device; a running device falls back to the same constant in addressProperty.
    std::string property = "Address";
    std::string description = "The unit: HOST[:PORT] (port 2101 unless given; a lumatrol-hub's address "
                              "works too) or the path of its serial device, such as /dev/ttyACM0";
    std::string fallback = LumatrolDevice::defaultAddress;
    add_wiz_dev_prop(property, description, fallback);
}

void LumatrolClass::attribute_factory(std::vector<Tango::Attr *> &attributes)
{
    const QVector<AttributeDefinition> &definitions = attributeDefinitions();
    for (int i = 0; i < definitions.size(); ++i)
        attributes.push_back(new UnitAttribute(i, definitions.at(i)));
}

void LumatrolClass::device_factory(const Tango::DevVarStringArray *names)
{
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        // The constructor already runs init_device and starts the push thread, so work on the unit
        // begins before the device is exported to clients.
        auto *device = new LumatrolDevice(this, std::string((*names)[i].in()), qtThread);
        device_list.push_back(device);
        // Without a database server the device is found by its name in the server's own ORB.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(device);
        else
            export_device(device, device->get_name().c_str());
    }
}

} // namespace TangoServer
