#include "tango/lumatroldevice.h"

#include "console/logline.h"
#include "tango/attributes.h"
#include "tango/qtthread.h"
#include "tango/unitmonitor.h"
#include "unitlink/address.h"
#include "unitlink/seriallink.h"
#include "unitlink/tcplink.h"

#include <chrono>
#include <cmath>
#include <sys/time.h>

namespace TangoServer
{

namespace
{

// Long enough for the slowest request; a stopping device ends its wait at once.
constexpr int pushWaitMs = 1000;
// The Qt thread takes a setting within microseconds; this only bounds a fault, well inside a client's 3 s
// time-out and Tango's 3.2 s wait for a device's monitor.
constexpr int settingWaitMs = 1000;

Tango::DevState tangoState(UnitState state)
{
    switch (state) {
    case UnitState::Init:
        return Tango::INIT;
    case UnitState::On:
        return Tango::ON;
    case UnitState::Alarm:
        return Tango::ALARM;
    case UnitState::Fault:
        break;
    }
    return Tango::FAULT;
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

timeval timeOf(qint64 us)
{
    timeval when;
    when.tv_sec = time_t(us / 1000000);
    when.tv_usec = suseconds_t(us % 1000000);
    return when;
}

[[noreturn]] void refuse(const char *reason, const QString &description)
{
    Tango::Except::throw_exception(reason, description.toStdString(), "Lumatrol::write_attribute");
}

} // namespace

LumatrolDevice::LumatrolDevice(Tango::DeviceClass *deviceClass, const std::string &name, QtThread *qtThread)
    : TANGO_BASE_CLASS(deviceClass, name.c_str()), qtThread(qtThread)
{
    init_device();
    pusher = std::thread([this] { pushLoop(); });
}

LumatrolDevice::~LumatrolDevice()
{
    stopping = true;
    board.wake();
    pusher.join();
    delete_device();
}

std::string LumatrolDevice::addressProperty()
{
    Tango::DbData properties;
    properties.push_back(Tango::DbDatum("Address"));
    if (Tango::Util::instance()->_UseDb)
        get_db_device()->get_property(properties);
    std::string address = defaultAddress;
    if (!properties[0].is_empty())
        properties[0] >> address;
    return address;
}

void LumatrolDevice::init_device()
{
    // Archivers record by archive events, the device's state among them.
    for (const char *name : {"State", "Status"}) {
        set_change_event(name, true, false);
        set_archive_event(name, true, false);
    }
    values.assign(size_t(attributeDefinitions().size()), Value());
    tangoAttributes.clear();
    for (const AttributeDefinition &definition : attributeDefinitions())
        tangoAttributes.push_back(&dev_attr->get_attr_by_name(definition.name.toStdString().c_str()));
    pushed = UnitSnapshot();

    const QString device = QString::fromStdString(get_name());
    const QString address = QString::fromStdString(addressProperty()).trimmed();
    QString problem;
    const std::optional<UnitLink::Address> tcpAddress =
        address.startsWith(QLatin1Char('/')) ? std::nullopt : UnitLink::Address::parse(address, &problem);
    if (!address.startsWith(QLatin1Char('/')) && !tcpAddress) {
        UnitSnapshot wrong;
        wrong.state = UnitState::Fault;
        wrong.unitName = address;
        wrong.status = QStringLiteral("the Address property is not a unit's address: %1").arg(problem);
        board.publish(wrong);
        Console::writeLogLine(QStringLiteral("%1: %2").arg(device, wrong.status));
        return;
    }
    // The link and the monitor belong to the Qt thread, so they are made there.
    qtThread->call([&] {
        UnitLink::Link *link = nullptr;
        if (tcpAddress) {
            auto *tcp = new UnitLink::TcpLink(*tcpAddress);
            // The monitor keeps no backlog by what the link holds: a unit that stops reading fills the
            // system's buffer with a few lines a second, and the link's dead-peer time-out ends it within 20
            // s.
            tcp->setUnbuffered(true);
            link = tcp;
        } else {
            link = new UnitLink::SerialLink(address);
        }
        monitor = new UnitMonitor(link, &board);
        QObject::connect(monitor, &UnitMonitor::logLine, monitor, [device](const QString &text) {
            Console::writeLogLine(QStringLiteral("%1: %2").arg(device, text));
        });
        monitor->start();
    });
}

void LumatrolDevice::delete_device()
{
    if (!monitor)
        return;
    UnitMonitor *gone = monitor;
    monitor = nullptr;
    qtThread->call([gone] { delete gone; });
}

void LumatrolDevice::takeState(const UnitSnapshot &snapshot)
{
    set_state(tangoState(snapshot.state));
    statusText = snapshot.status.toStdString();
    set_status(statusText);
}

Tango::DevState LumatrolDevice::dev_state()
{
    const UnitSnapshot snapshot = board.latest();
    noteRead(snapshot);
    takeState(snapshot);
    return get_state();
}

Tango::ConstDevString LumatrolDevice::dev_status()
{
    const UnitSnapshot snapshot = board.latest();
    noteRead(snapshot);
    takeState(snapshot);
    return statusText.c_str();
}

void LumatrolDevice::read_attr_hardware(std::vector<long> &)
{
    readSnapshot = board.latest();
    noteRead(readSnapshot);
}

void LumatrolDevice::noteRead(const UnitSnapshot &snapshot)
{
    // A new subscriber reads the attribute once as it subscribes, and takes that as its first event: the push
    // loop looks for subscribers again at the next reading, and pushes what changed since the first read it
    // missed (a value read earlier may come twice, none is left out).
    if (subscribed || readWhileUnsubscribed)
        return;
    pushed = snapshot;
    readWhileUnsubscribed = true;
    board.setWatched(true);
}

void LumatrolDevice::readAttribute(int index, Tango::Attribute &attribute)
{
    const AttributeDefinition &definition = attributeDefinitions().at(index);
    const AttributeValue value = attributeValue(definition, readSnapshot);
    // A generic client's write field shows the unit's setting, and one Apply sends that.
    if (definition.access == Access::ReadWrite)
        takeWriteValue(definition, attribute, value);
    setValue(index, attribute, value);
}

void LumatrolDevice::setValue(int index, Tango::Attribute &attribute, const AttributeValue &value)
{
    const AttributeDefinition &definition = attributeDefinitions().at(index);
    if (!value.known) {
        timeval now;
        gettimeofday(&now, nullptr);
        attribute.set_date(now);
        attribute.set_quality(Tango::ATTR_INVALID);
        return;
    }
    timeval when = timeOf(value.timeUs);
    const Tango::AttrQuality quality = value.alarm ? Tango::ATTR_ALARM : Tango::ATTR_VALID;
    Value &slot = values.at(size_t(index));
    switch (definition.type) {
    case ValueType::Double:
        slot.number = value.number;
        attribute.set_value_date_quality(&slot.number, when, quality);
        return;
    case ValueType::Long:
        slot.integer = Tango::DevLong(std::lround(value.number));
        attribute.set_value_date_quality(&slot.integer, when, quality);
        return;
    case ValueType::Enum:
        slot.index = Tango::DevShort(value.number);
        attribute.set_value_date_quality(&slot.index, when, quality);
        return;
    case ValueType::Boolean:
        slot.flag = value.number != 0;
        attribute.set_value_date_quality(&slot.flag, when, quality);
        return;
    case ValueType::String:
        slot.text = value.text.toStdString();
        slot.textPointer = const_cast<char *>(slot.text.c_str());
        attribute.set_value_date_quality(&slot.textPointer, when, quality);
        return;
    }
}

void LumatrolDevice::takeWriteValue(const AttributeDefinition &definition, Tango::Attribute &attribute,
                                    const AttributeValue &value)
{
    if (!value.known)
        return;
    // Tango makes every writable attribute a WAttribute.
    Tango::WAttribute &written = static_cast<Tango::WAttribute &>(attribute);
    switch (definition.type) {
    case ValueType::Double:
        written.set_write_value(Tango::DevDouble(value.number));
        return;
    case ValueType::Long:
        written.set_write_value(Tango::DevLong(std::lround(value.number)));
        return;
    case ValueType::Enum:
        written.set_write_value(Tango::DevShort(value.number));
        return;
    case ValueType::Boolean:
    case ValueType::String:
        return;
    }
}

void LumatrolDevice::pushWritten(int index, Tango::WAttribute &attribute, double written)
{
    timeval now;
    gettimeofday(&now, nullptr);
    AttributeValue value;
    value.known = true;
    value.number = written;
    value.timeUs = qint64(now.tv_sec) * 1000000 + now.tv_usec;
    setValue(index, attribute, value);
    attribute.fire_change_event();
    setValue(index, attribute, value);
    attribute.fire_archive_event();
}

void LumatrolDevice::writeAttribute(int index, Tango::WAttribute &attribute)
{
    const AttributeDefinition &definition = attributeDefinitions().at(index);
    double written = 0;
    if (definition.type == ValueType::Double) {
        Tango::DevDouble value;
        attribute.get_write_value(value);
        written = value;
    } else if (definition.type == ValueType::Long) {
        Tango::DevLong value;
        attribute.get_write_value(value);
        written = value;
    } else {
        Tango::DevShort value;
        attribute.get_write_value(value);
        written = value;
    }
    const SettingSteps steps = settingSteps(definition, written);
    if (!steps.steps)
        refuse("Lumatrol_ValueRefused", steps.problem + QStringLiteral("; nothing was sent"));
    const auto notReached = [&] {
        refuse("Lumatrol_UnitNotReached", QStringLiteral("%1: not sent, the unit does not answer (%2)")
                                              .arg(definition.name, board.latest().status));
    };
    if (!monitor)
        notReached();
    const QString command = definition.setPoint->command(*steps.steps);
    UnitMonitor *unit = monitor;
    // The Qt thread judges whether the unit answers, on its current state, and the client hears whether the
    // line went out. This waits under the device's monitor, and cannot deadlock: the Qt thread never takes a
    // Tango lock (it only publishes to the board, whose mutex no one holds while waiting), so it runs the
    // setting as soon as it comes to it, and the wait ends after settingWaitMs in any case. Meanwhile the
    // push loop and the reads of this device wait for the monitor, the push loop for longer than this before
    // giving up.
    bool sent = false;
    const auto send = [&] { sent = unit->sendSetting(command); };
    const bool ran = QtThread::runWithin(unit, send, settingWaitMs);
    if (!ran || !sent)
        notReached();
    // The unit does not report these set points: the line sent is the news a subscriber gets.
    if (definition.access == Access::Write)
        pushWritten(index, attribute, written);
}

void LumatrolDevice::pushLoop()
{
    // Tango's monitor tells threads apart by their omni_thread, which a std::thread has only this way.
    omni_thread::ensure_self self;
    UnitSnapshot snapshot;
    quint64 seen = 0;
    while (!stopping) {
        const bool newer = board.waitForNewer(seen, &snapshot, pushWaitMs);
        if (!newer && seen == 0)
            continue;
        seen = snapshot.sequence;
        try {
            // The device's own monitor: the server keeps Tango's default serialisation, by device.
            Tango::AutoTangoMonitor guard(&get_dev_monitor());
            if (stopping)
                break;
            // Looked up again once a second while clients subscribe, at every wake-up while none does.
            const qint64 nowMs = steadyMs();
            if (!subscribed || nowMs - lastSubscriberCheckMs >= pushWaitMs) {
                subscribed = hasSubscribers();
                lastSubscriberCheckMs = nowMs;
                board.setWatched(subscribed);
            }
            // Events nobody takes are not made.
            if (!subscribed) {
                if (!readWhileUnsubscribed)
                    pushed = snapshot;
                readWhileUnsubscribed = false;
                continue;
            }
            readWhileUnsubscribed = false;
            if (snapshot.sequence != pushed.sequence)
                pushEvents(snapshot);
            offerArchive(snapshot);
        } catch (const Tango::DevFailed &failure) {
            // The monitor was held longer than Tango waits: these events are given up, the next carry on.
            Console::writeLogLine(QStringLiteral("%1: events not pushed: %2")
                                      .arg(QString::fromStdString(get_name()),
                                           QString::fromLatin1(failure.errors[0].desc.in())));
        }
    }
}

void LumatrolDevice::pushEvents(const UnitSnapshot &snapshot)
{
    const bool first = pushed.sequence == 0;
    takeState(snapshot);
    if (first || snapshot.state != pushed.state) {
        push_change_event("State");
        push_archive_event("State");
    }
    if (first || snapshot.status != pushed.status) {
        push_change_event("Status");
        push_archive_event("Status");
    }
    const QVector<AttributeDefinition> &definitions = attributeDefinitions();
    for (int i = 0; i < definitions.size(); ++i) {
        const AttributeDefinition &definition = definitions.at(i);
        if (definition.access == Access::Write || (!first && !valueMayDiffer(definition, pushed, snapshot)))
            continue;
        Tango::Attribute &attribute = *tangoAttributes.at(size_t(i));
        const AttributeValue value = attributeValue(definition, snapshot);
        // A generic client's write field shows the unit's setting, and one Apply sends that.
        if (definition.access == Access::ReadWrite)
            takeWriteValue(definition, attribute, value);
        // Tango lets go of the value an event sent, so each event gets it anew.
        setValue(i, attribute, value);
        attribute.fire_change_event();
        setValue(i, attribute, value);
        attribute.fire_archive_event();
    }
    pushed = snapshot;
}

bool LumatrolDevice::hasSubscribers()
{
    const auto listenedTo = [this](const std::string &name) {
        return is_there_subscriber(name, Tango::CHANGE_EVENT) ||
               is_there_subscriber(name, Tango::ARCHIVE_EVENT);
    };
    if (listenedTo("State") || listenedTo("Status"))
        return true;
    for (const AttributeDefinition &definition : attributeDefinitions())
        if (definition.access != Access::Write && listenedTo(definition.name.toStdString()))
            return true;
    return false;
}

void LumatrolDevice::offerArchive(const UnitSnapshot &snapshot)
{
    // Once a second Tango is offered every value for the archive, and sends what its archive period asks for
    // (a value that held still since the last archive event); the state goes again each period.
    timeval now;
    gettimeofday(&now, nullptr);
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_usec / 1000;
    if (nowMs - lastArchiveOfferMs < pushWaitMs)
        return;
    lastArchiveOfferMs = nowMs;
    if (nowMs - lastStateArchiveMs >= archivePeriodMs) {
        lastStateArchiveMs = nowMs;
        push_archive_event("State");
        push_archive_event("Status");
    }
    const QVector<AttributeDefinition> &definitions = attributeDefinitions();
    for (int i = 0; i < definitions.size(); ++i) {
        if (definitions.at(i).access == Access::Write)
            continue;
        Tango::Attribute &attribute = *tangoAttributes.at(size_t(i));
        setValue(i, attribute, attributeValue(definitions.at(i), snapshot));
        attribute.fire_archive_event();
    }
}

} // namespace TangoServer
