/*
 * Loads the simulated disk files, gives each a USB gadget and a FunctionFS function on its own
 * device controller, and runs them until a control line or a signal ends the run. SCSI commands go
 * from the function straight to the shared bus, addressed by the port's current handle. Plugging
 * goes the other way: the bus reports arrivals and removals, the listener stores the handle and
 * queues the event, and a separate thread binds or unbinds the gadget. Setup must succeed before
 * Serve, and Stop comes before the final save, so the disks are written when they are no longer
 * served.
 */
#include "usbfront/usb_front.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/sim_bus.h"
#include "sim/sim_disk.h"
#include "usbfront/front_commands.h"
#include "usbfront/function_port.h"
#include "usbfront/gadget.h"

namespace velmira::usbfront {

namespace fs = std::filesystem;

namespace {

// The handler writes to entry 1 and Serve polls entry 0. A negative first entry means the pipe has
// yet to be made.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where taking a mutex or calling stdio could deadlock. write is
// async-signal-safe, and the byte makes the poll in Serve return.
void OnStopSignal(int)
{
    const char byte = 'q';
    if (::write(g_signalPipe[1], &byte, 1) < 0) {
    }
}

// Natural order: the digit runs compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b)
{
    // For dummy_udc.2 and dummy_udc.10 the common prefix is passed character by character, then 2
    // < 10 decides. A digit facing a non-digit is compared as a plain character.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            const unsigned long long x = std::stoull(a.substr(i, ei - i)), y = std::stoull(b.substr(j, ej - j));
            if (x != y)
                return x < y;
            // Runs of equal value can differ in length (01 and 1), so each side moves on by its
            // own run.
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one string is used up here, and the one with less left sorts first: udc before
    // udc1. Comparing what is left, not the whole lengths, makes udc01 and udc1 equivalent.
    return a.size() - i < b.size() - j;
}

struct Port {
    int number = 0;
    std::string file, udc;
    std::shared_ptr<sim::SimDisk> disk;
    // Declared before the function, so a Port that is dropped halfway through Setup destroys the
    // function first, the same order Stop uses.
    std::unique_ptr<UsbGadget> gadget;
    std::unique_ptr<FunctionPort> function;
    // Atomic because the bus listener writes it while the function's command callback may read it.
    // It is kNoDevice while the disk is off the bus.
    std::atomic<DeviceHandle> handle{kNoDevice};
};

// Shared by the control loop, the bus listener, the plug thread and the functions' callbacks.
// ports_ is complete before the plug thread and the listener exist and keeps its size afterwards,
// so they index it without a lock. The queue and plugStop_ belong to plugMutex_, and progress
// output to sayMutex_.
class Front {
public:
    Front(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    ~Front() { Stop(); }

    bool Setup(const UsbFrontOptions& options);
    void Serve(const std::string& controlPath);
    void Stop();
    bool SaveAll();

private:
    void Say(int port, const std::string& what)
    {
        std::lock_guard lock(sayMutex_);
        std::fprintf(out_, "usb port %d: %s\n", port, what.c_str());
        std::fflush(out_);
    }
    void OnBusEvent(const sim::SimBusEvent& event);
    void PlugLoop();
    bool Apply(const FrontCommand& command);

    std::FILE* out_;
    std::FILE* err_;
    std::mutex sayMutex_;
    UsbFrontOptions options_;
    // Held by pointer because the callbacks keep a Port's address, which must not change while the
    // vector grows.
    std::vector<std::unique_ptr<Port>> ports_;
    std::shared_ptr<sim::SimBus> bus_;

    // Bind and unbind run on their own thread, in the order the bus reported them.
    std::mutex plugMutex_;
    std::condition_variable plugWake_;
    std::deque<sim::SimBusEvent> plugQueue_;
    bool plugStop_ = false;
    std::thread plugThread_;
    bool stopped_ = false;
};

bool Front::Setup(const UsbFrontOptions& options)
{
    options_ = options;
    std::vector<std::string> udcs = options.udcs.empty() ? ListDeviceControllers() : options.udcs;
    // Surplus controllers stay unused, but too few end the setup before any gadget is made.
    if (udcs.size() < options.diskFiles.size()) {
        std::fprintf(err_, "velmira-cli: %zu disk files but %zu USB device controllers (load dummy_hcd with num=%zu)\n",
                     options.diskFiles.size(), udcs.size(), options.diskFiles.size());
        return false;
    }
    bus_ = std::make_shared<sim::SimBus>();
    for (std::size_t i = 0; i < options.diskFiles.size(); ++i) {
        auto port = std::make_unique<Port>();
        port->number = static_cast<int>(i + 1);
        port->file = options.diskFiles[i];
        port->udc = udcs[i];
        std::string error;
        port->disk = sim::SimDisk::Load(port->file, &error);
        if (!port->disk) {
            std::fprintf(err_, "velmira-cli: %s\n", error.c_str());
            return false;
        }
        const sim::SimDiskModel model = port->disk->Model();
        GadgetSpec spec;
        spec.name = "velmira" + std::to_string(port->number);
        spec.configfs = options.configfs;
        spec.mountDir = options.runDir + "/" + spec.name;
        spec.manufacturer = model.vendor;
        spec.product = model.product;
        char serial[32];
        // The low 32 bits of the seed as eight hex digits, then the port: seed 0x1234ABCD on port
        // 2 gives VSIM1234ABCD02. The port number keeps two disks with the same seed apart.
        std::snprintf(serial, sizeof serial, "VSIM%08llX%02d", static_cast<unsigned long long>(model.seed & 0xFFFFFFFF),
                      port->number);
        spec.serial = serial;
        port->gadget = UsbGadget::Create(spec, &error);
        if (!port->gadget) {
            std::fprintf(err_, "velmira-cli: port %d: %s\n", port->number, error.c_str());
            return false;
        }
        Port* p = port.get();
        // The handle is loaded for each command rather than captured, so a disk that returns from
        // a reset under another handle is still reached.
        auto target = [this, p](ScsiCommand& command) { return bus_->Execute(p->handle.load(), command); };
        auto note = [this, n = port->number](const std::string& what) { Say(n, what); };
        port->function = FunctionPort::Open(spec.mountDir, "Velmira simulated disk", target, note, &error);
        // The function is opened before it is linked into the gadget. When Open fails, the ||
        // skips LinkFunction, so error still holds Open's reason.
        if (!port->function || !port->gadget->LinkFunction(&error)) {
            std::fprintf(err_, "velmira-cli: port %d: %s\n", port->number, error.c_str());
            return false;
        }
        port->function->Start();
        ports_.push_back(std::move(port));
    }
    // The plug thread and the listener start after the last push_back, because both index ports_,
    // and before the first Plug, so that its arrival event is received and leads to a bind.
    plugThread_ = std::thread([this] { PlugLoop(); });
    bus_->SetListener([this](const sim::SimBusEvent& event) { OnBusEvent(event); });
    for (auto& port : ports_)
        bus_->Plug(port->number, port->disk);
    return true;
}

void Front::OnBusEvent(const sim::SimBusEvent& event)
{
    // PlugLoop uses the queued port number as an index without testing it again, so this check
    // covers both.
    if (event.disk.port < 1 || event.disk.port > static_cast<int>(ports_.size()))
        return;
    Port& port = *ports_[event.disk.port - 1];
    // Set here and not on the plug thread, so that new commands stop using a removed disk's handle
    // without waiting for the unbind.
    port.handle = event.kind == sim::SimBusEvent::Kind::Arrived ? event.disk.handle : kNoDevice;
    {
        std::lock_guard lock(plugMutex_);
        plugQueue_.push_back(event);
    }
    plugWake_.notify_all();
}

void Front::PlugLoop()
{
    std::unique_lock lock(plugMutex_);
    for (;;) {
        // A stop request alone does not end the loop. It returns once the queue is empty too, so
        // removals queued before the stop are still unbound.
        plugWake_.wait(lock, [this] { return plugStop_ || !plugQueue_.empty(); });
        if (plugQueue_.empty())
            return;
        const sim::SimBusEvent event = plugQueue_.front();
        plugQueue_.pop_front();
        // Binding and the idle wait run unlocked, so OnBusEvent can keep queueing meanwhile. The
        // event was copied out and does not depend on the queue.
        lock.unlock();
        Port& port = *ports_[event.disk.port - 1];
        std::string error;
        if (event.kind == sim::SimBusEvent::Kind::Arrived) {
            if (port.gadget->Bind(port.udc, &error))
                Say(port.number, "bound to " + port.udc);
            else
                Say(port.number, "cannot bind: " + error);
        } else {
            // A removal the disk's own command caused (a controller reset) follows the
            // command's status, as on real hardware.
            port.function->WaitIdle(2000);
            if (port.gadget->Unbind(&error))
                Say(port.number, "unbound");
            else
                Say(port.number, "cannot unbind: " + error);
        }
        lock.lock();
    }
}

// Returns false for quit alone, which ends the loop in Serve.
bool Front::Apply(const FrontCommand& command)
{
    // Port numbers start at 1. The commands that address one disk dereference this pointer and
    // need a number from 1 to the port count, while save and quit do not use it.
    Port* port = command.port > 0 ? ports_[command.port - 1].get() : nullptr;
    switch (command.kind) {
    case FrontCommand::Kind::Plug:
        if (bus_->DiskAt(port->number))
            Say(port->number, "is plugged already");
        else
            bus_->Plug(port->number, port->disk);
        return true;
    case FrontCommand::Kind::Unplug:
        if (!bus_->Unplug(port->number))
            Say(port->number, "is not plugged");
        return true;
    case FrontCommand::Kind::Hang:
        port->function->LeaveNextUnanswered(command.opcode);
        return true;
    case FrontCommand::Kind::Trace:
        port->function->Trace(true);
        return true;
    case FrontCommand::Kind::Save:
        SaveAll();
        return true;
    case FrontCommand::Kind::Quit:
        return false;
    }
    return true;
}

void Front::Serve(const std::string& controlPath)
{
    int control = -1;
    if (!controlPath.empty()) {
        ::unlink(controlPath.c_str());
        if (::mkfifo(controlPath.c_str(), 0600) != 0)
            std::fprintf(err_, "velmira-cli: cannot make the control FIFO %s: %s\n", controlPath.c_str(),
                         std::strerror(errno));
        // Read and write, so the FIFO never reads as closed between two writers.
        control = ::open(controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    {
        std::lock_guard lock(sayMutex_);
        std::fprintf(out_, "usb front: %zu disks served%s%s\n", ports_.size(), control >= 0 ? ", control " : "",
                     control >= 0 ? controlPath.c_str() : "");
        std::fflush(out_);
    }
    std::string pending;
    bool running = true;
    while (running) {
        // Without a control FIFO poll is given just the signal pipe, so only a signal ends the
        // wait.
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(fds, control >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A signal wins over control input that is waiting at the same time. Past this test it was
        // the FIFO that woke poll, so control is an open descriptor.
        if (fds[0].revents != 0)
            break;
        char chunk[256];
        const ssize_t n = ::read(control, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        // A line split over two reads waits in pending until its newline arrives, and one read may
        // complete several lines.
        pending.append(chunk, static_cast<std::size_t>(n));
        // Testing running first means that lines after a quit in the same chunk are not carried
        // out.
        for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::string error;
            if (const auto command = ParseFrontCommand(line, static_cast<int>(ports_.size()), &error))
                running = Apply(*command);
            else if (error != "empty line")
                std::fprintf(err_, "velmira-cli: control line \"%s\": %s\n", line.c_str(), error.c_str());
        }
    }
    if (control >= 0) {
        ::close(control);
        ::unlink(controlPath.c_str());
    }
}

bool Front::SaveAll()
{
    // A file that cannot be written does not keep the others from being saved, but it makes the
    // result false.
    bool ok = true;
    for (auto& port : ports_) {
        std::string error;
        if (!port->disk->Save(port->file, &error)) {
            std::fprintf(err_, "velmira-cli: %s\n", error.c_str());
            ok = false;
        }
    }
    std::lock_guard lock(sayMutex_);
    std::fprintf(out_, "usb front: %s\n", ok ? "disk files saved" : "not every disk file was saved");
    std::fflush(out_);
    return ok;
}

void Front::Stop()
{
    // The destructor calls Stop again after RunUsbFront has done so, when the gadgets are already
    // gone.
    if (stopped_)
        return;
    stopped_ = true;
    if (bus_) {
        // The listener is still set at this point, so the removals take the usual way through the
        // queue to an unbind.
        for (auto& port : ports_)
            bus_->Unplug(port->number);
        bus_->SetListener(nullptr);
    }
    {
        std::lock_guard lock(plugMutex_);
        plugStop_ = true;
    }
    plugWake_.notify_all();
    // Not joinable when Setup failed before starting the thread. After the join no queued bind can
    // run beside the unbinding below.
    if (plugThread_.joinable())
        plugThread_.join();
    for (auto& port : ports_) {
        if (port->gadget)
            port->gadget->Unbind(nullptr);
        // The disk is left in place because SaveAll still needs it after Stop.
        port->function.reset();
        port->gadget.reset();
    }
}

} // namespace

std::vector<std::string> ListDeviceControllers(const std::string& classDir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a directory that cannot be opened gives an empty list instead of an
    // exception, and Setup then reports zero controllers.
    for (const auto& entry : fs::directory_iterator(classDir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

int RunUsbFront(const UsbFrontOptions& options, std::FILE* out, std::FILE* err)
{
    if (options.diskFiles.empty()) {
        std::fprintf(err, "velmira-cli: no disk files to serve\n");
        return 1;
    }
    // Made once per process, and before the handlers are installed, so the handler has a valid
    // descriptor to write to.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        std::fprintf(err, "velmira-cli: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    Front front(out, err);
    // On failure the destructor runs Stop, which takes down the ports that were already built.
    if (!front.Setup(options))
        return 1;
    front.Serve(options.controlPath);
    front.Stop();
    if (options.save && !front.SaveAll())
        return 1;
    return 0;
}

} // namespace velmira::usbfront
