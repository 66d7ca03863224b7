#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Lumora");
    QCoreApplication::setApplicationVersion(LUMORA_VERSION);
    QTextStream out(stdout);
    const auto args = app.arguments();
    if (args.contains("--version")) {
        out << "lumora " << LUMORA_VERSION << "\n";
        return 0;
    }
    out << "Usage: lumora [--help] [--version]\n";
    return 0;
}
