/*
 * Gives tests X displays with known contents. XScene holds one xcb connection to $DISPLAY and the
 * first screen of its setup; window, fill and destroy each end with sync, a round trip, so the
 * server has acted on them before the test captures. PrivateXvfb starts Xvfb on a randomly chosen
 * display number and learns through -displayfd whether it came up there; stop, pause and resume
 * signal that one process. DisplayOverride sets or unsets $DISPLAY and puts the earlier value back
 * when it goes out of scope.
 */
#include "kzlib/tests/x_scene.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kzlib_test {

// With nullptr xcb_connect reads $DISPLAY itself; it returns a connection object even on failure,
// which has_error reports and which still needs xcb_disconnect to be freed.
XScene::XScene() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("no X display");
    }
    // The first root in the setup is taken, whatever screen number $DISPLAY names.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
}

XScene::~XScene() { xcb_disconnect(connection_); }

uint32_t XScene::pixel(Rgb colour) {
    // Widens an 8-bit channel to X's 16 bits so that full stays full: 255 * 257 = 65535, 128 * 257
    // = 32896.
    auto scale = [](int channel) { return static_cast<uint16_t>(channel * 257); };
    xcb_alloc_color_reply_t* reply =
        xcb_alloc_color_reply(connection_,
                              xcb_alloc_color(connection_, screen_->default_colormap, scale(colour.red),
                                              scale(colour.green), scale(colour.blue)),
                              nullptr);
    // With no error pointer given, a failed allocation shows only as a null reply.
    if (!reply) throw std::runtime_error("cannot allocate a colour");
    const uint32_t value = reply->pixel;
    // xcb replies are malloc'd and belong to the caller, hence free.
    std::free(reply);
    return value;
}

xcb_window_t XScene::window(xcb_window_t parent, int16_t x, int16_t y, uint16_t width, uint16_t height, Rgb colour) {
    const xcb_window_t id = xcb_generate_id(connection_);
    // Values follow the mask's bit order, background pixel before override-redirect; the 1 sets
    // override-redirect so a window manager does not move or decorate the window.
    const uint32_t values[] = {pixel(colour), 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, parent, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection_, id);
    // The server paints the background on mapping; waiting here means a capture taken next already
    // sees the colour.
    sync();
    return id;
}

void XScene::fill(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t pixel) {
    // A graphics context of its own per fill, freed once the one rectangle has been drawn.
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, drawable, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rectangle{x, y, width, height};
    xcb_poly_fill_rectangle(connection_, drawable, gc, 1, &rectangle);
    xcb_free_gc(connection_, gc);
    sync();
}

xcb_pixmap_t XScene::pixmap(uint8_t depth, uint16_t width, uint16_t height) {
    const xcb_pixmap_t id = xcb_generate_id(connection_);
    // The root only tells the server which screen the pixmap belongs to; no sync is needed because
    // later requests on this connection are handled after this one.
    xcb_create_pixmap(connection_, depth, id, screen_->root, width, height);
    return id;
}

void XScene::destroy(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
}

// GetInputFocus has a reply, and X handles one connection's requests in order, so once the reply
// is in, every earlier request has been carried out.
void XScene::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

PrivateXvfb::PrivateXvfb(const std::string& screen, std::initializer_list<std::string> extraArguments)
    : screen_(screen), extraArguments_(extraArguments) {
    // A number of its own far above those that servers picking the lowest
    // free one take, so that none of theirs lands on it while it is down.
    std::random_device random;
    // Up to 20 numbers from 400 to 899, since random() % 500 is 0 to 499: a draw of 137 tries
    // ":537".
    for (int tries = 0; tries < 20 && display_.empty(); ++tries) {
        const std::string wanted = ":" + std::to_string(400 + random() % 500);
        if (spawn(wanted)) display_ = wanted;
    }
    if (display_.empty()) throw std::runtime_error("Xvfb did not start on a free display");
}

void PrivateXvfb::restart() {
    stop();
    if (!spawn(display_)) throw std::runtime_error("Xvfb did not start again on " + display_);
}

bool PrivateXvfb::spawn(const std::string& display) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe");
    // With a screen of "1920x1080x24" the command reads Xvfb :537 -displayfd <write end> -screen 0
    // 1920x1080x24 -nolisten tcp, then the extra arguments.
    std::vector<std::string> arguments{"Xvfb", display};
    for (const std::string& argument : {std::string("-displayfd"), std::to_string(channel[1]), std::string("-screen"),
                                        std::string("0"), screen_, std::string("-nolisten"), std::string("tcp")})
        arguments.push_back(argument);
    arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
    std::vector<char*> argv;
    // argv points into arguments, so arguments must stay alive and unchanged until posix_spawnp
    // has run.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes the read end but keeps the write end, which pipe() does not mark
    // close-on-exec, so Xvfb can write its number to it.
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the child's is the only one left, so a read returns end
    // of file as soon as Xvfb exits.
    close(channel[1]);
    if (spawned != 0) {
        close(channel[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    pid_ = pid;
    std::string number;
    pollfd wait{channel[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 10000) == 1 && read(channel[0], &c, 1) == 1 && c != '\n') number += c;
    close(channel[0]);
    // Xvfb reports the number once it takes connections; one in use ends it.
    if (":" + number == display) return true;
    stop();
    return false;
}

PrivateXvfb::~PrivateXvfb() { stop(); }

void PrivateXvfb::stop() {
    if (pid_ < 0) return;
    // waitpid reaps the process, so when stop returns there is no zombie and the display number is
    // free to reuse.
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT); // a stopped server takes the signal only once it runs
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void PrivateXvfb::pause() { kill(pid_, SIGSTOP); }

void PrivateXvfb::resume() { kill(pid_, SIGCONT); }

DisplayOverride::DisplayOverride(const char* display) {
    // The old value is copied before setenv, which may change the storage getenv pointed to.
    const char* previous = std::getenv("DISPLAY");
    had_ = previous != nullptr;
    if (had_) previous_ = previous;
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
}

// Restores the earlier value, or removes the variable if there was none before.
DisplayOverride::~DisplayOverride() {
    if (had_)
        setenv("DISPLAY", previous_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace kzlib_test
