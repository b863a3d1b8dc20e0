// kelmar-render as a user runs it: the real program on the sample models,
// its PNG read back, its errors, its environment.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <math.h>
#include <QColor>
#include <QImage>
#include <QRect>

#include "tools/samples/writer3ds.h"

#include "tools/samples/writer3ds.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = KELMAR_RENDER;
const std::string kSamples = KELMAR_SAMPLES_DIR;
const std::string kThumbnailer = KELMAR_THUMBNAILER;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fd);
    return text;
}

// Runs the tool with `args`; `env` replaces the whole environment when given.
Result RunTool(const std::vector<std::string> &args, const std::vector<std::string> *env = nullptr) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char *> a, e;
        for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        if (env) {
            for (const std::string &s : *env) e.push_back(const_cast<char *>(s.c_str()));
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
        } else {
            execv(a[0], a.data());
        }
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    // Standard error is small; read it first, then standard output.
    r.err = ReadAll(err[0]);
    r.out = ReadAll(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelmar-render-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Out(const std::string &name) const { return (dir / name).string(); }
    static std::string Sample(const std::string &name) { return kSamples + "/" + name; }

    // Renders a sample (or the model at an absolute path) and reads the
    // picture back; fails the test when either fails.
    QImage Render(const std::string &model, std::vector<std::string> options) {
        const std::string png = Out("out.png");
        options.push_back(model[0] == '/' ? model : Sample(model));
        options.push_back(png);
        const Result r = RunTool(options);
        EXPECT_EQ(r.status, 0) << r.err;
        QImage image(QString::fromStdString(png));
        EXPECT_FALSE(image.isNull());
        return image;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir;
};

// Pixels whose colour is not `background` (alpha ignored).
int ModelPixels(const QImage &image, QRgb background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return n;
}

// Largest channel difference of two pictures of one size.
int MaxDifference(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, abs(qRed(p) - qRed(q)), abs(qGreen(p) - qGreen(q)), abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST_F(RenderTool, PictureSizes) {
    struct Case {
        std::string model;
        std::vector<std::string> options;
        int width, height;  // 0: checked below
    } cases[] = {
        {"cube.3ds", {}, 640, 480},
        {"cube.3ds", {"--size", "200x100"}, 200, 100},
        {"cube.3ds", {"--size=33x77"}, 33, 77},
        {"cube.3ds", {"--size", "1x1"}, 1, 1},
        {"three.3ds", {"-s", "128"}, 0, 0},
        {"leaf.3ds", {"--size", "96"}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model + " " + (c.options.empty() ? "" : c.options.back()));
        const QImage image = Render(c.model, c.options);
        if (c.width) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
        } else {
            // Longest side as asked, the other from the model's shape.
            const int n = std::stoi(c.options.back());
            EXPECT_EQ(std::max(image.width(), image.height()), n);
            EXPECT_GE(std::min(image.width(), image.height()), n / 8);
        }
    }
    // The wide block of three.3ds gives a wide thumbnail.
    const QImage wide = Render("three.3ds", {"-s", "128", "--yaw", "0", "--pitch", "0"});
    EXPECT_EQ(wide.width(), 128);
    EXPECT_LT(wide.height(), 128);
}

TEST_F(RenderTool, BackgroundColourAndModelPixels) {
    struct Case {
        std::vector<std::string> options;
        QRgb background;
    } cases[] = {
        {{}, qRgb(0x00, 0x00, 0x33)},  // the viewer's start colour
        {{"--background", "ff8800"}, qRgb(0xFF, 0x88, 0x00)},
        {{"--background=#10A0c0"}, qRgb(0x10, 0xA0, 0xC0)},
    };
    for (const Case &c : cases) {
        const QImage image = Render("cube.3ds", c.options);
        EXPECT_FALSE(image.hasAlphaChannel());
        for (const QPoint corner : {QPoint(0, 0), QPoint(639, 0), QPoint(0, 479), QPoint(639, 479)})
            EXPECT_EQ(image.pixel(corner), c.background | 0xFF000000u);
        // The model sits in the middle of the view.
        EXPECT_NE(image.pixel(320, 240), c.background | 0xFF000000u);
        const int model = ModelPixels(image, c.background);
        EXPECT_GT(model, 640 * 480 / 20);
        EXPECT_LT(model, 640 * 480);
    }
}

// With --background none the picture has alpha 0 where nothing was drawn,
// 255 on opaque surfaces and the material's opacity on translucent ones;
// laid over a colour it gives the picture drawn on that colour.
TEST_F(RenderTool, TransparentBackground) {
    for (const char *model : {"cube.3ds", "glass.3ds", "leaf.3ds"}) {
        SCOPED_TRACE(model);
        const std::vector<std::string> view = {"--size", "160x120"};
        std::vector<std::string> none = view, orange = view;
        none.insert(none.end(), {"--background", "none"});
        orange.insert(orange.end(), {"--background", "ff8800"});
        const QImage clear = Render(model, none).convertToFormat(QImage::Format_ARGB32);
        const QImage onOrange = Render(model, orange);
        ASSERT_TRUE(clear.hasAlphaChannel());
        EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(clear.pixel(159, 119)), 0);

        int opaque = 0, partial = 0, clearPixels = 0;
        QImage composed(clear.size(), QImage::Format_RGB32);
        composed.fill(QColor(0xFF, 0x88, 0x00));
        for (int y = 0; y < clear.height(); ++y)
            for (int x = 0; x < clear.width(); ++x) {
                const QRgb p = clear.pixel(x, y);
                const int a = qAlpha(p);
                opaque += a == 255;
                partial += a > 0 && a < 255;
                clearPixels += a == 0;
                const QRgb d = composed.pixel(x, y);
                auto blend = [a](int s, int b) { return (s * a + b * (255 - a) + 127) / 255; };
                composed.setPixel(
                    x, y, qRgb(blend(qRed(p), qRed(d)), blend(qGreen(p), qGreen(d)), blend(qBlue(p), qBlue(d))));
            }
        EXPECT_GT(opaque, 0);
        EXPECT_GT(clearPixels, 0);
        if (std::string(model) == "glass.3ds") {
            EXPECT_GT(partial, 500);  // the pane at 50 %
        }
        EXPECT_LE(MaxDifference(composed, onOrange), 2);
    }
}

// Each of the viewer's four switches changes the picture, and turning a
// model changes it too; the same options give the same bytes.
TEST_F(RenderTool, OptionsChangeThePicture) {
    const std::vector<std::string> view = {"--size", "200x150"};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), view.begin(), view.end());
        return extra;
    };
    const QImage base = Render("cube.3ds", with({}));
    EXPECT_EQ(Render("cube.3ds", with({})), base);
    for (const auto &extra : std::vector<std::vector<std::string>>{{"--no-textures"},
                                                                   {"--no-bilinear"},
                                                                   {"--yaw", "80"},
                                                                   {"--pitch", "-30"},
                                                                   {"--zoom", "1.5"},
                                                                   {"--edges"},
                                                                   {"--wireframe"},
                                                                   {"--box"},
                                                                   {"--axes"},
                                                                   {"--grid"}}) {
        SCOPED_TRACE(extra.front());
        EXPECT_NE(Render("cube.3ds", with(extra)), base);
    }
    // However large the zoom, the eye stops outside the model, where the
    // viewer's F2 stops: the same picture for any zoom past that point.
    const QImage nearest = Render("cube.3ds", with({"--zoom", "1000"}));
    EXPECT_EQ(Render("cube.3ds", with({"--zoom", "1e6"})), nearest);
    EXPECT_NE(nearest, Render("cube.3ds", with({"--zoom", "1.5"})));
    // The samples' boxes have a point per face corner, so only the spheres
    // of large.3ds show Gouraud shading.
    const QImage spheres = Render("large.3ds", with({}));
    EXPECT_NE(Render("large.3ds", with({"--flat"})), spheres);
    // Back faces show only where the front is see-through: the glass pane.
    const QImage glass = Render("glass.3ds", with({}));
    EXPECT_NE(Render("glass.3ds", with({"--cull"})), glass);
    EXPECT_NE(Render("glass.3ds", with({"--back-faces"})), glass);
    EXPECT_EQ(Render("cube.3ds", with({"--back-faces"})), base) << "a closed model hides its back faces";
    // Untextured, the cube is drawn in the colour of its material, no texels.
    const QImage plain = Render("cube.3ds", with({"--no-textures", "--background", "000000"}));
    std::set<QRgb> colours;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) colours.insert(plain.pixel(x, y));
    EXPECT_LT(colours.size(), base.width() * base.height() / 20u);
}

std::set<QRgb> ColoursOf(const QImage &image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    return colours;
}

// Thumbnail sizes are smooth by default: the edges of flat faces take
// colours between the faces and the background (and, for a transparent
// background, alpha between 0 and 255); the model stays where it is, and
// larger pictures stay as they were.
TEST_F(RenderTool, SmoothEdgesAtThumbnailSizes) {
    const std::vector<std::string> flat = {"-s", "256", "--no-textures", "--flat"};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), flat.begin(), flat.end());
        return extra;
    };
    const QImage sharp = Render("cube.3ds", with({"--supersample", "1"}));
    const QImage smooth = Render("cube.3ds", with({}));
    ASSERT_EQ(smooth.size(), sharp.size());
    EXPECT_EQ(Render("cube.3ds", with({"--supersample", "2"})), smooth);
    const size_t few = ColoursOf(sharp).size();
    EXPECT_LE(few, 8u) << "three flat faces and the background";
    EXPECT_GE(ColoursOf(smooth).size(), few + 10);
    EXPECT_GT(ColoursOf(Render("cube.3ds", with({"--supersample", "4"}))).size(), ColoursOf(smooth).size());
    // Only edge pixels change: a thin share of the picture.
    int changed = 0;
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x) changed += sharp.pixel(x, y) != smooth.pixel(x, y);
    EXPECT_GT(changed, 100);
    EXPECT_LT(changed, sharp.width() * sharp.height() / 20);

    std::set<int> alphas;
    const QImage clear = Render("cube.3ds", with({"--background", "none"}));
    for (int y = 0; y < clear.height(); ++y)
        for (int x = 0; x < clear.width(); ++x) alphas.insert(qAlpha(clear.pixel(x, y)));
    EXPECT_TRUE(alphas.count(0) && alphas.count(255));
    EXPECT_GE(alphas.size(), 4u) << "edges partly covering the background";

    // Past 512 pixels the default draws one sample per pixel.
    EXPECT_EQ(Render("cube.3ds", {"--size", "640x480"}),
              Render("cube.3ds", {"--size", "640x480", "--supersample", "1"}));
}

// A sphere of a shiny material: --specular adds a highlight where the
// light's reflection meets the eye; without the material's shininess
// strength, or without the option, nothing changes.
TEST_F(RenderTool, SpecularHighlights) {
    auto sphere = [&](const std::string &name, int strength) {
        w3ds::Mesh m;
        m.name = "Ball";
        const int rings = 24, segments = 48;
        for (int r = 0; r <= rings; ++r)
            for (int k = 0; k <= segments; ++k) {
                const double t = M_PI * r / rings, p = 2 * M_PI * k / segments;
                m.AddPoint(float(sin(t) * cos(p)), float(sin(t) * sin(p)), float(cos(t)));
            }
        for (int r = 0; r < rings; ++r)
            for (int k = 0; k < segments; ++k) {
                const int a = r * (segments + 1) + k, b = a + segments + 1;
                m.AddFace(a, b, b + 1);
                m.AddFace(a, b + 1, a + 1);
            }
        w3ds::Material mat;
        mat.name = "Shiny";
        mat.diffuse[0] = 40, mat.diffuse[1] = 60, mat.diffuse[2] = 160;
        mat.shininess = 60;
        mat.shinStrength = strength;
        m.groups.push_back({"Shiny", {}});
        for (int f = 0; f < 2 * rings * segments; ++f) m.groups.back().faces.push_back(uint16_t(f));
        EXPECT_TRUE(w3ds::BuildFile({m}, {mat}).Save(Out(name)));
        return Out(name);
    };
    const std::string shiny = sphere("shiny.3ds", 100), dull = sphere("dull.3ds", -1);
    auto draw = [&](const std::string &model, bool specular) {
        std::vector<std::string> args = {"--size", "200x200"};
        if (specular) args.push_back("--specular");
        args.push_back(model);
        args.push_back(Out("ball.png"));
        const Result r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return QImage(QString::fromStdString(Out("ball.png"))).convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = draw(shiny, false), lit = draw(shiny, true);
    EXPECT_EQ(draw(dull, true), plain);
    // The highlight: near white where the plain ball is at most its blue.
    int brightest = 0, brightX = 0, brightY = 0, changed = 0;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < lit.width(); ++x) {
            const QRgb p = lit.pixel(x, y);
            changed += p != plain.pixel(x, y);
            if (qRed(p) > brightest) brightest = qRed(p), brightX = x, brightY = y;
        }
    EXPECT_GE(brightest, 200);
    EXPECT_LT(qRed(plain.pixel(brightX, brightY)), 60);
    // A spot, not the whole ball.
    EXPECT_GT(changed, 20);
    EXPECT_LT(changed, ModelPixels(plain, plain.pixel(0, 0)) / 2);
}

// A turntable: N pictures of one size, numbered, each the view a single
// picture at that yaw gives.
TEST_F(RenderTool, TurntablePicturesOfOneSize) {
    struct Case {
        std::vector<std::string> options;
        std::string output;
        std::vector<std::string> names;
    } cases[] = {
        {{"-s", "96", "--turntable", "6"},
         "spin.png",
         {"spin-000.png", "spin-001.png", "spin-002.png", "spin-003.png", "spin-004.png", "spin-005.png"}},
        {{"--size", "120x90", "--turntable", "4"},
         "turn-%03d.png",
         {"turn-000.png", "turn-001.png", "turn-002.png", "turn-003.png"}},
        {{"--size", "64", "--turntable", "3"}, "%02d-frame", {"00-frame", "01-frame", "02-frame"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        for (const std::string &f : Files()) fs::remove(dir / f);
        std::vector<std::string> args = c.options;
        args.push_back(Sample("three.3ds"));
        args.push_back(Out(c.output));
        const Result r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files = Files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.names);
        QImage first(QString::fromStdString(Out(c.names.front())));
        ASSERT_FALSE(first.isNull());
        QImage previous;
        for (const std::string &name : c.names) {
            QImage image(QString::fromStdString(Out(name)));
            ASSERT_FALSE(image.isNull()) << name;
            EXPECT_EQ(image.size(), first.size()) << name;
            EXPECT_NE(image, previous) << name << ": turned on from the one before";
            previous = image;
        }
    }
    // With -s N the size is that of the widest view: three.3ds is a long
    // block, N wide seen from its side, narrower end on.
    for (const std::string &f : Files()) fs::remove(dir / f);
    ASSERT_EQ(RunTool({"-s", "96", "--turntable", "4", "--yaw", "0", "--pitch", "0", Sample("three.3ds"), Out("w.png")})
                  .status,
              0);
    const QImage side = Render("three.3ds", {"-s", "96", "--yaw", "0", "--pitch", "0"});
    const QImage end = Render("three.3ds", {"-s", "96", "--yaw", "90", "--pitch", "0"});
    ASSERT_NE(end.size(), side.size()) << "single pictures follow the view's shape";
    for (int k = 0; k < 4; ++k) {
        char name[16];
        snprintf(name, sizeof name, "w-%03d.png", k);
        EXPECT_EQ(QImage(QString::fromStdString(Out(name))).size(), side.size()) << name;
    }
    // Each picture is the single picture at its yaw: 35 + 360 k / 4.
    const QImage quarter = Render("three.3ds", {"--size", "120x90", "--yaw", "125"});
    ASSERT_EQ(RunTool({"--size", "120x90", "--turntable", "4", Sample("three.3ds"), Out("q.png")}).status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(Out("q-001.png"))), quarter);
}

// Every error: exit status 1 and one line on standard error naming the
// problem, or for a bad command line status 2 and that line followed by the
// usage line; nothing on standard output and no file left behind; an
// existing output file is left as it was.
TEST_F(RenderTool, ErrorsLeaveNoOutput) {
    {
        std::ofstream(Out("old.png")) << "previous picture";
        std::ofstream(Out("notmodel.3ds")) << "this is not a model, just text long enough to be read";
        std::ofstream(Out("afile")) << "x";
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of the first line
        int status = 1;
    } cases[] = {
        {{Out("missing.3ds"), Out("old.png")}, "missing.3ds"},
        {{Out("notmodel.3ds"), Out("old.png")}, "not a 3DStudio File"},
        {{Sample("cube.bmp"), Out("old.png")}, "not a 3DStudio File"},
        {{Sample("cube.3ds"), Out("afile") + "/x.png"}, "cannot write"},
        {{Sample("cube.3ds"), dir.string()}, "is a folder"},
        {{dir.string(), Out("old.png")}, "is a folder"},
        {{"--size", "0x10", Sample("cube.3ds"), Out("old.png")}, "--size", 2},
        {{"--size", "9000x10", Sample("cube.3ds"), Out("old.png")}, "--size", 2},
        {{"-s", "abc", Sample("cube.3ds"), Out("old.png")}, "-s", 2},
        {{"--zoom", "0", Sample("cube.3ds"), Out("old.png")}, "--zoom", 2},
        {{"--yaw", "nan", Sample("cube.3ds"), Out("old.png")}, "--yaw", 2},
        {{"--background", "12345", Sample("cube.3ds"), Out("old.png")}, "--background", 2},
        {{"--supersample", "0", Sample("cube.3ds"), Out("old.png")}, "--supersample", 2},
        {{"--supersample=5", Sample("cube.3ds"), Out("old.png")}, "--supersample", 2},
        {{"--pitch"}, "needs a value", 2},
        {{"--turntable", "0", Sample("cube.3ds"), Out("old.png")}, "--turntable", 2},
        {{"--turntable", "3601", Sample("cube.3ds"), Out("old.png")}, "--turntable", 2},
        {{"--turntable", "4", Sample("cube.3ds"), Out("t-%d-%d.png")}, "pattern", 2},
        {{"--turntable", "4", Sample("cube.3ds"), Out("t-%s.png")}, "pattern", 2},
        {{"--turntable", "4", Sample("cube.3ds"), "-"}, "--turntable writes files", 2},
        {{"--wobble", Sample("cube.3ds"), Out("old.png")}, "unknown option --wobble", 2},
        {{Sample("cube.3ds")}, "MODEL and OUTPUT", 2},
        {{Sample("cube.3ds"), Out("a.png"), Out("b.png")}, "MODEL and OUTPUT", 2},
    };
    const std::vector<std::string> before = Files();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.message);
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("kelmar-render: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("\nUsage: kelmar-render "), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        std::string old;
        std::getline(std::ifstream(Out("old.png")), old);
        EXPECT_EQ(old, "previous picture");
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(RenderTool, ReplacesAnExistingPictureWhole) {
    { std::ofstream(Out("out.png")) << "previous picture"; }
    const QImage image = Render("cube.3ds", {"--size", "64x48"});
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(Files(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(fs::status(Out("out.png")).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

// File names are bytes: one that is not UTF-8 is written under exactly that name.
TEST_F(RenderTool, OutputNameIsKeptByteForByte) {
    const std::string name = Out("caf\xe9 \xff.png");
    const Result r = RunTool({"-s", "32", Sample("cube.3ds"), name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{"caf\xe9 \xff.png"});
    EXPECT_GT(fs::file_size(name), 8u);
}

// The box around every pixel whose colour is not `background`.
QRect DrawnBox(const QImage &image, QRgb background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

// A box of 12 faces from (x0, y0, z0) to (x1, y1, z1), in the file's axes.
void AddBox(w3ds::Mesh &m, float x0, float y0, float z0, float x1, float y1, float z1) {
    const int first = int(m.points.size() / 3);
    for (int k = 0; k < 8; ++k) m.AddPoint(k & 1 ? x1 : x0, k & 2 ? y1 : y0, k & 4 ? z1 : z0);
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto &q : quads) {
        m.AddFace(first + q[0], first + q[1], first + q[2]);
        m.AddFace(first + q[0], first + q[2], first + q[3]);
    }
}

// A jet: a long thin body, wide thin wings and a tail fin, far from the
// origin; its bounding sphere is much larger than what any one side shows.
std::string WriteJet(const std::string &path) {
    w3ds::Mesh jet;
    jet.name = "Jet";
    AddBox(jet, 1000, 200, 50, 1100, 208, 58);        // body along x
    AddBox(jet, 1040, 174, 53, 1060, 234, 54);        // wings along y
    AddBox(jet, 1088, 203.5f, 58, 1098, 204.5f, 72);  // fin, up
    w3ds::Material grey;
    grey.name = "Grey";
    grey.diffuse[0] = grey.diffuse[1] = grey.diffuse[2] = 200;
    std::vector<uint16_t> all;
    for (size_t f = 0; f < jet.faces.size() / 3; ++f) all.push_back(uint16_t(f));
    jet.groups = {{"Grey", all}};
    EXPECT_TRUE(w3ds::BuildFile({jet}, {grey}).Save(path));
    return path;
}

// With -s N the drawn model fills the longer side (at least 90 %), whole and
// centred, and the shorter side is cut to it, from any side and at any size.
TEST_F(RenderTool, ThumbnailIsFramedByWhatIsDrawn) {
    const std::string jet = WriteJet(Out("jet.3ds"));
    w3ds::Mesh plate;
    plate.name = "Plate";
    AddBox(plate, -40, -30, 0, 40, 30, 0);  // no thickness at all
    EXPECT_TRUE(w3ds::BuildFile({plate}, {}).Save(Out("plate.3ds")));
    struct Case {
        std::string model;
        double yaw, pitch;
        int size;
    } cases[] = {
        {jet, 0, 0, 256},   // from the side: a long thin picture
        {jet, 90, 0, 256},  // from the front: the wings' span
        {jet, 35, 25, 256},
        {jet, 200, 70, 128},
        {jet, 35, 25, 1024},
        {Sample("three.3ds"), 35, 25, 256},
        {Sample("large.3ds"), 35, 25, 96},
        {Sample("tiny.3ds"), 35, 25, 64},
        {Out("plate.3ds"), 10, 40, 256},
        {Out("plate.3ds"), 0, 3, 128},  // nearly edge on: a thin line
    };
    const QRgb background = qRgb(0, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model + " yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch) + " -s " +
                     std::to_string(c.size));
        const QImage image = Render(c.model, {"-s", std::to_string(c.size), "--yaw", std::to_string(c.yaw), "--pitch",
                                              std::to_string(c.pitch), "--background", "000000"});
        const int w = image.width(), h = image.height();
        ASSERT_EQ(std::max(w, h), c.size);
        const QRect box = DrawnBox(image, background);
        ASSERT_FALSE(box.isEmpty());
        const int along = w >= h ? box.width() : box.height();
        EXPECT_GE(along, 0.9 * c.size) << box.width() << "x" << box.height() << " in " << w << "x" << h;
        // Whole: a margin on every side, about even.
        EXPECT_GE(box.left(), 1);
        EXPECT_GE(box.top(), 1);
        EXPECT_LE(box.right(), w - 2);
        EXPECT_LE(box.bottom(), h - 2);
        EXPECT_LE(abs(box.left() - (w - 1 - box.right())), 3);
        EXPECT_LE(abs(box.top() - (h - 1 - box.bottom())), 3);
        // The shorter side holds the model with the same margin, unless the
        // picture would be thinner than 1:8.
        const int across = w >= h ? box.height() : box.width(), side = std::min(w, h);
        if (side > c.size / 8 + 1) {
            EXPECT_GE(across, 0.85 * side);
        }
    }
    // The side view of the jet is long and thin.
    const QImage side = Render(jet, {"-s", "256", "--yaw", "0", "--pitch", "0"});
    EXPECT_LT(side.height(), 256 / 3);
}

// With the model's box drawn, the box is framed too: its lines, far outside
// the thin model from a slant, are whole in the picture.
TEST_F(RenderTool, ThumbnailWithTheBoxFramesTheBox) {
    const std::string jet = WriteJet(Out("jet.3ds"));
    const QImage image = Render(jet, {"-s", "256", "--yaw", "35", "--pitch", "25", "--box", "--background", "000000"});
    const QRect box = DrawnBox(image, qRgb(0, 0, 0));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.left(), 1);
    EXPECT_GE(box.top(), 1);
    EXPECT_LE(box.right(), image.width() - 2);
    EXPECT_LE(box.bottom(), image.height() - 2);
    EXPECT_GE(std::max(box.width(), box.height()), 0.9 * 256);
}

// The ways thumbnail services run the thumbnailer's Exec line and read what
// it wrote: each finds the picture.
TEST_F(RenderTool, ThumbnailServicesReadThePicture) {
    std::string exec;
    {
        std::ifstream in(kThumbnailer);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    ASSERT_FALSE(exec.empty());
    // The Exec line's words with %s, %i and %o filled in, and this build's tool.
    auto argv = [&](const std::string &input, const std::string &output, int size) {
        std::vector<std::string> words;
        std::istringstream in(exec);
        for (std::string word; in >> word;) {
            if (word == "kelmar-render") continue;
            words.push_back(word == "%s" ? std::to_string(size) : word == "%i" ? input : word == "%o" ? output : word);
        }
        return words;
    };
    auto decode = [](const std::string &bytes) {
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size()), "PNG");
        return image;
    };
    const bool haveBwrap = system("bwrap --ro-bind / / --unshare-all true >/dev/null 2>&1") == 0;
    enum Way { Plain, HeldOpen, OverLarger, Sandboxed };
    for (Way way : {Plain, HeldOpen, OverLarger, Sandboxed}) {
        SCOPED_TRACE(int(way));
        if (way == Sandboxed && !haveBwrap) {
            ADD_FAILURE() << "bwrap cannot run here";
            continue;
        }
        const std::string out = Out("thumb-" + std::to_string(int(way)) + ".png");
        const std::vector<std::string> args = argv(Sample("cube.3ds"), out, 128);
        std::string bytes;
        if (way == Plain) {
            // A new file, read by its name.
            ASSERT_EQ(RunTool(args).status, 0);
            std::ifstream in(out, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else if (way == HeldOpen || way == OverLarger) {
            // Tumbler's way: the service makes the file, keeps it open and
            // reads through its own descriptor. Over a larger old file the
            // picture must not keep the old file's tail.
            const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            if (way == OverLarger) {
                const std::string junk(200000, 'x');
                ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
            }
            const Result r = RunTool(args);
            EXPECT_EQ(r.status, 0) << r.err;
            lseek(fd, 0, SEEK_SET);
            bytes = ReadAll(fd);
            EXPECT_EQ(fs::file_size(out), bytes.size());
        } else {
            // GNOME's way: in a sandbox where only the output's folder can
            // be written, then read by name.
            std::vector<std::string> sandboxed = {
                "--ro-bind", "/",      "/",          "--dev",      "/dev",          "--proc",
                "/proc",     "--bind", dir.string(), dir.string(), "--unshare-all", "--die-with-parent",
                "--",        kTool};
            sandboxed.insert(sandboxed.end(), args.begin(), args.end());
            std::string command = "bwrap";
            for (const std::string &a : sandboxed) command += " '" + a + "'";
            ASSERT_EQ(system(command.c_str()), 0) << command;
            std::ifstream in(out, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const QImage image = decode(bytes);
        ASSERT_FALSE(image.isNull()) << bytes.size() << " bytes";
        EXPECT_EQ(std::max(image.width(), image.height()), 128);
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(Files().size(), size_t(int(way) + 1)) << "a temporary file was left";
    }
}

// OUTPUT "-": the PNG on standard output, nothing else written.
TEST_F(RenderTool, WritesToStandardOutput) {
    const Result r = RunTool({"-s", "64", Sample("cube.3ds"), "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar *>(r.out.data()), int(r.out.size()), "PNG"));
    EXPECT_EQ(std::max(image.width(), image.height()), 64);
    EXPECT_TRUE(Files().empty());
}

TEST_F(RenderTool, HelpAndVersion) {
    const Result help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kelmar-render", 0), 0u);
    for (const char *option : {"--size", "-s,", "--yaw", "--pitch", "--zoom", "--background", "--no-textures", "--flat",
                               "--no-bilinear", "--cull", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const Result version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kelmar-render " KELMAR_VERSION "\n");
}

// No display, no settings folder, a platform forced to X11 and plugin
// tracing on: the tool still draws, textures from image files included, and
// Qt never looks for a platform plugin (image format plugins it may load).
TEST_F(RenderTool, NeedsNoDisplayAndLoadsNoPlatformPlugin) {
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb", "QT_DEBUG_PLUGINS=1", "PATH=/usr/bin:/bin"};
    for (const char *model : {"cube.3ds", "crate.3ds", "fence.3ds"}) {
        SCOPED_TRACE(model);
        const std::string png = Out(std::string(model) + ".png");
        const Result r = RunTool({"--verbose", "-s", "64", Sample(model), png}, &env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("platforms"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << r.err;
        EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
    }
    // Without tracing nothing at all is said.
    const std::vector<std::string> bare = {"PATH=/usr/bin:/bin"};
    const Result quiet = RunTool({"-s", "64", Sample("crate.3ds"), Out("quiet.png")}, &bare);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Damaged files are drawn as the viewer draws them; what the reader tells
// on the way is only shown with --verbose.
TEST_F(RenderTool, DamagedModelIsDrawnQuietly) {
    std::ifstream in(Sample("cube.3ds"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    { std::ofstream(Out("cut.3ds"), std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3); }
    const Result quiet = RunTool({Out("cut.3ds"), Out("cut.png")});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(QImage(QString::fromStdString(Out("cut.png"))).isNull());
    const Result verbose = RunTool({"--verbose", Sample("cube.3ds"), Out("cut.png")});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.err, "");
    const std::vector<std::string> debug = {"PATH=/usr/bin:/bin", "KELMAR_DEBUG=1"};
    const Result traced = RunTool({Sample("cube.3ds"), Out("cut.png")}, &debug);
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(traced.err, verbose.err);
}

}  // namespace
