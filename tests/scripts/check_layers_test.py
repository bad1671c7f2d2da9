#!/usr/bin/env python3
"""scripts/check-layers against a copy of src/: the untouched copy passes, and each planted fault below fails it
with its own message.

A case is one row of PLANTED: its name, what is planted (path below src/ -> text added to the end of that file,
which is made when it is not there), and a regular expression that a line of the checker's output must match.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "scripts" / "check-layers"

PLANTED = [
    ("an upward include",
     {"app/AppState.h": '#include "shell/MainVC.h"\n'},
     r'^src/app/AppState\.h:\d+: includes shell/MainVC\.h: ground \(layer 1\) may not include screens \(layer 4\)$'),
    ("an include between service folders outside their edges",
     {"telemetry/GoogleAnalyticsManager.cpp": '#include "playback/AudioService.h"\n'},
     r'^src/telemetry/GoogleAnalyticsManager\.cpp:\d+: includes playback/AudioService\.h: '
     r'services: telemetry/ may not include playback/$'),
    ("a new circle inside a folder",
     {"feeds/PlantedLeft.h": '#include "feeds/PlantedRight.h"\n',
      "feeds/PlantedRight.cpp": '#include "feeds/PlantedLeft.h"\n',
      "feeds/PlantedRight.h": "#pragma once\n"},
     r'^src/feeds/: include circle between feeds/PlantedLeft, feeds/PlantedRight '
     r'\(feeds/PlantedLeft -> feeds/PlantedRight -> feeds/PlantedLeft\)$'),
    ("a circle through a piece of a circle being broken",
     {"playback/AudioService.h": '#include "playback/PlantedPiece.h"\n',
      "playback/PlantedPiece.h": '#include "playback/AudioService.h"\n'},
     r'^src/playback/: include circle between .*playback/AudioService.*playback/PlantedPiece'),
    ("a screen installs a service",
     {"shell/TopBarVC.cpp": "void plantedInstall() { vemora::ChannelManager::install(nullptr); }\n"},
     r'^src/shell/TopBarVC\.cpp:\d+: the service ChannelManager is installed outside the composition'),
    ("a screen makes a service",
     {"tabs/ListVC.cpp": "auto plantedMake() { return vemora::PodcastManager::make(); }\n"},
     r'^src/tabs/ListVC\.cpp:\d+: the service PodcastManager is made outside the composition'),
    ("a service made with make_shared outside its own files",
     {"podcastpages/PodcastListPage.cpp": "auto plantedFolder() { return std::make_shared<vemora::FileManager>(); }\n"},
     r'^src/podcastpages/PodcastListPage\.cpp:\d+: the service FileManager is made outside the composition'),
    ("a service made on first use in its own file",
     {"feeds/NetworkManager.cpp":
      "vemora::NetworkManager& plantedShared() { static auto made = vemora::NetworkManager::make(); return *made; }\n"},
     r'^src/feeds/NetworkManager\.cpp:\d+: a service kept in a function-local static is made on first use'),
    ("a screen reaches a service through its shared()",
     {"tabs/ListVC.cpp": "void plantedReach() { vemora::ChannelManager::shared().channels(); }\n"},
     r'^src/tabs/ListVC\.cpp:\d+: a screen calls (?:vemora::)?ChannelManager::shared\(\): screens are handed their services'),
    ("a screen reaches a service through installed()",
     {"shell/TopBarVC.cpp": "void plantedReach() { vemora::PlaybackCoordinator::installed(); }\n"},
     r'^src/shell/TopBarVC\.cpp:\d+: a screen calls (?:vemora::)?PlaybackCoordinator::installed\(\): screens are handed'),
    ("a screen calls a class-level operation of a service",
     {"nowplaying/NowPlayingVC.cpp": "bool plantedFlag() { return vemora::AudioService::planted(); }\n"},
     r'^src/nowplaying/NowPlayingVC\.cpp:\d+: a screen calls AudioService::planted\(\) of the service itself'),
    ("a screen calls the usage log's class-level face",
     {"menu/AboutVC.cpp": "void plantedLog() { AmazonLogManager::logPlayRadio(LogMode::main); }\n"},
     r'^src/menu/AboutVC\.cpp:\d+: a screen calls AmazonLogManager::logPlayRadio\(\) of the service itself'),
    ("a screen calls a free function that reads an installed service",
     {"feeds/PlantedReader.h": "#pragma once\nint plantedReader();\n",
      "feeds/PlantedReader.cpp": "int plantedReader() {\n    return vemora::ChannelManager::shared().count();\n}\n",
      "carmode/CarmodeVC.cpp": "int plantedUse() { return 1 + plantedReader(); }\n"},
     r'^src/carmode/CarmodeVC\.cpp:\d+: a screen calls plantedReader\(\), which reads an installed service '
     r'\(src/feeds/PlantedReader\.cpp\)'),
    ("a screen keeps a class-level slot that a maker is installed into",
     {"shell/PlantedAd.h": "class PlantedAd {\npublic:\n    static void installMaker(int maker);\n};\n",
      "shell/PlantedAd.cpp": "void PlantedAd::installMaker(int maker) { (void)maker; }\n"},
     r'^src/shell/PlantedAd\.(?:h|cpp):\d+: a screen keeps a class-level slot \(installMaker\): the composition holds'),
    ("a screen class with a public data member",
     {"menu/PlantedScreen.h": "#pragma once\nclass PlantedScreen : public platform::ViewController {\npublic:\n"
                              "    void shown();\n    std::function<void(int)> onTap;\n};\n"},
     r'^src/menu/PlantedScreen\.h:\d+: the screen PlantedScreen has a public data member: '
     r'std::function<void\(int\)> onTap;'),
    ("a public data member of a screen derived from another screen",
     {"menu/PlantedPage.h": "#pragma once\nstruct PlantedPage : ClosableScreen {\n    bool opened = false;\n};\n"},
     r'^src/menu/PlantedPage\.h:\d+: the screen PlantedPage has a public data member: bool opened = false;'),
    ("a header that says main thread only over a .cpp that never checks",
     {"shell/PlantedPanel.h": "#pragma once\n// A panel of the content.\n// Main thread only.\nclass PlantedPanel {\n"
                              "public:\n    void show();\n};\n",
      "shell/PlantedPanel.cpp": '#include "shell/PlantedPanel.h"\n\nvoid PlantedPanel::show() {}\n'},
     r'^src/shell/PlantedPanel\.h:4: says "main thread only", but no operation of shell/PlantedPanel\.cpp starts '
     r'with MAIN_THREAD_ONLY\(\)$'),
]


def run_checker(root):
    result = subprocess.run([sys.executable, str(CHECKER), "--root", str(root)], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout + result.stderr


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="check-layers-"))
        self.addCleanup(shutil.rmtree, self.folder)

    def copy_of_src(self, name):
        root = self.folder / re.sub(r"\W+", "-", name)
        shutil.copytree(ROOT / "src", root / "src")
        return root

    def test_the_untouched_source_passes(self):
        code, output = run_checker(self.copy_of_src("untouched"))
        self.assertEqual(code, 0, output)
        for line in output.splitlines():
            self.assertTrue(line.startswith("warning: "), f"unexpected output: {line}")

    def test_each_planted_fault_fails_with_its_message(self):
        for name, plants, expected in PLANTED:
            with self.subTest(name):
                root = self.copy_of_src(name)
                for path, text in plants.items():
                    with open(root / "src" / path, "a", encoding="utf-8") as file:
                        file.write("\n" + text)
                code, output = run_checker(root)
                self.assertEqual(code, 1, output)
                self.assertRegex(output, re.compile(expected, re.MULTILINE))


if __name__ == "__main__":
    unittest.main()
