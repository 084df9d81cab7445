// Saves the virtual screen (or a part of it, enlarged) as a PNG:
//   gp_screengrab FILE.png [X Y WIDTH HEIGHT [SCALE]]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s FILE.png [X Y WIDTH HEIGHT [SCALE]]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    QPixmap picture = argc == 2 ? screen->grabWindow(0)
                                : screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                                     std::atoi(argv[5]));
    if (argc == 7) {
        int scale = std::max(1, std::atoi(argv[6]));
        picture = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
