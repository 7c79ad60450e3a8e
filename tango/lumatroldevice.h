#pragma once

#include "tango/attributes.h"
#include "tango/snapshot.h"
#include "tango/unitboard.h"

#include <tango/tango.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace TangoServer
{

class QtThread;
class UnitMonitor;

// One Lumatrol unit as a Tango device of the class Lumatrol: a thin layer over UnitMonitor, which keeps the
// unit in the Qt thread. Requests read the latest snapshot from the board and queue settings into the Qt
// thread; a thread of the device's own pushes the change and archive events of every new snapshot, under
// the device's monitor as Tango asks of code that pushes events. While no client subscribes, the pusher
// wakes once a second instead of at every reading, and pushes nothing.
class LumatrolDevice : public TANGO_BASE_CLASS
{
public:
    // Where the unit is when the Address property is not set (-nodb): a hub or the simulator on this
    // computer.
    static constexpr const char *defaultAddress = "127.0.0.1";

    LumatrolDevice(Tango::DeviceClass *deviceClass, const std::string &name, QtThread *qtThread);
    ~LumatrolDevice() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;
    // Takes the snapshot that every attribute of one read request is read from.
    void read_attr_hardware(std::vector<long> &attributes) override;

    // The attributes of the class, by their index in attributeDefinitions().
    void readAttribute(int index, Tango::Attribute &attribute);
    void writeAttribute(int index, Tango::WAttribute &attribute);

private:
    std::string addressProperty();
    void pushLoop();
    void pushEvents(const UnitSnapshot &snapshot);
    void offerArchive(const UnitSnapshot &snapshot);
    // Whether any client takes change or archive events of the device; under the device's monitor.
    bool hasSubscribers();
    void setValue(int index, Tango::Attribute &attribute, const AttributeValue &value);
    void takeWriteValue(const AttributeDefinition &definition, Tango::Attribute &attribute,
                        const AttributeValue &value);
    void pushWritten(int index, Tango::WAttribute &attribute, double written);
    void takeState(const UnitSnapshot &snapshot);
    void noteRead(const UnitSnapshot &snapshot);

    QtThread *qtThread;
    UnitBoard board;
    UnitMonitor *monitor = nullptr; // lives in the Qt thread; none while the Address property is wrong
    UnitSnapshot readSnapshot;
    UnitSnapshot pushed; // the snapshot whose events went out last
    // Tango's attribute of each of attributeDefinitions(), found once: events reach some at every reading.
    std::vector<Tango::Attribute *> tangoAttributes;
    qint64 lastArchiveOfferMs = 0;
    bool subscribed = false; // some client takes the device's events, as last looked up
    qint64 lastSubscriberCheckMs = 0;
    // A client read the device while none subscribed: `pushed` is what it read first.
    bool readWhileUnsubscribed = false;
    qint64 lastStateArchiveMs = 0;
    std::string statusText;

    // The values handed to Tango stay here until Tango has copied them.
    struct Value {
        Tango::DevDouble number = 0;
        Tango::DevLong integer = 0;
        Tango::DevShort index = 0;
        Tango::DevBoolean flag = false;
        std::string text;
        Tango::DevString textPointer = nullptr;
    };
    std::vector<Value> values;

    std::atomic<bool> stopping{false};
    std::thread pusher;
};

} // namespace TangoServer
