#!/usr/bin/env python3
"""scripts/check-platform-layers against a copy of platform/: the untouched copy passes, and each planted fault
below fails it with its own message.

A case is one row of PLANTED: its name, what is planted (path below platform/ -> text added to the end of that
file, which is made when it is not there), and a regular expression that a line of the checker's output must match.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "scripts" / "check-platform-layers"

PLANTED = [
    ("a view that reaches the media side",
     {"ui/View.cpp": '#include "platform/media/OutputPicker.h"\n'},
     r'^platform/ui/View\.cpp:\d+: includes platform/media/OutputPicker\.h: '
     r'view toolkit \(ui/\) may not include features \(media/\)$'),
    ("the drawing code that reaches the network",
     {"render/Painter.cpp": '#include "platform/net/URLSession.h"\n'},
     r'^platform/render/Painter\.cpp:\d+: includes platform/net/URLSession\.h: '
     r'view toolkit \(render/\) may not include services \(net/\)$'),
    ("a view that reaches the cloud",
     {"ui/Label.h": '#include "platform/cloud/Database.h"\n'},
     r'^platform/ui/Label\.h:\d+: includes platform/cloud/Database\.h: '
     r'view toolkit \(ui/\) may not include services \(cloud/\)$'),
    ("a view that reaches the ads",
     {"ui/Button.cpp": '#include "platform/ads/Vast.h"\n'},
     r'^platform/ui/Button\.cpp:\d+: includes platform/ads/Vast\.h: '
     r'view toolkit \(ui/\) may not include features \(ads/\)$'),
    ("a screen in the cast session's folder",
     {"cloud/cast/CastSession.cpp": '#include "platform/ui/ViewController.h"\n'},
     r'^platform/cloud/cast/CastSession\.cpp:\d+: includes platform/ui/ViewController\.h: '
     r'services \(cloud/cast/\) may not include view toolkit \(ui/\)$'),
    ("the foundation reaching up",
     {"foundation/Text.cpp": '#include "platform/net/URLSession.h"\n'},
     r'^platform/foundation/Text\.cpp:\d+: includes platform/net/URLSession\.h: '
     r'foundation \(foundation/\) may not include services \(net/\)$'),
    ("a feature that reaches the desktop host",
     {"maps/MapView.cpp": '#include "platform/desktop/DesktopHost.h"\n'},
     r'^platform/maps/MapView\.cpp:\d+: includes platform/desktop/DesktopHost\.h: '
     r'features \(maps/\) may not include desktop host \(desktop/\)$'),
    ("services sideways outside their edges",
     {"net/Reachability.cpp": '#include "platform/cloud/Auth.h"\n'},
     r'^platform/net/Reachability\.cpp:\d+: includes platform/cloud/Auth\.h: services: net/ may not include cloud/$'),
    ("the views against the direction of their edge",
     {"ui/Image.cpp": '#include "platform/render/Painter.h"\n'},
     r'^platform/ui/Image\.cpp:\d+: includes platform/render/Painter\.h: view toolkit: ui/ may not include render/$'),
    ("features sideways outside their edges",
     {"media/VideoView.cpp": '#include "platform/ads/VideoAds.h"\n'},
     r'^platform/media/VideoView\.cpp:\d+: includes platform/ads/VideoAds\.h: features: media/ may not include ads/$'),
    ("the app's code",
     {"foundation/Bundle.cpp": '#include "app/AppState.h"\n'},
     r'^platform/foundation/Bundle\.cpp:\d+: includes app/AppState\.h: app/AppState\.h is not a file of platform/'),
    ("a platform file that is not there",
     {"ui/View.h": '#include "platform/ui/Gone.h"\n'},
     r'^platform/ui/View\.h:\d+: includes platform/ui/Gone\.h: platform/ui/Gone\.h is not a file of platform/$'),
    ("a folder missing from the table",
     {"widgets/Dial.h": '#pragma once\n#include "platform/ui/View.h"\n'},
     r'^platform/widgets/Dial\.h:\d+: includes platform/ui/View\.h: platform/widgets/Dial\.h has no layer in the table$'),
]


def run_checker(root):
    result = subprocess.run([sys.executable, str(CHECKER), "--root", str(root)], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout + result.stderr


class CheckPlatformLayers(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="check-platform-layers-"))
        self.addCleanup(shutil.rmtree, self.folder)

    def copy_of_platform(self, name):
        root = self.folder / re.sub(r"\W+", "-", name)
        shutil.copytree(ROOT / "platform", root / "platform")
        shutil.copytree(ROOT / "cmake", root / "cmake")
        return root

    def test_the_untouched_platform_passes(self):
        code, output = run_checker(self.copy_of_platform("untouched"))
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_each_planted_fault_fails_with_its_message(self):
        for name, plants, expected in PLANTED:
            with self.subTest(name):
                root = self.copy_of_platform(name)
                for path, text in plants.items():
                    file = root / "platform" / path
                    file.parent.mkdir(parents=True, exist_ok=True)
                    with open(file, "a", encoding="utf-8") as out:
                        out.write("\n" + text)
                code, output = run_checker(root)
                self.assertEqual(code, 1, output)
                self.assertRegex(output, re.compile(expected, re.MULTILINE))
                self.assertEqual(len([line for line in output.splitlines() if line.startswith("platform/")]), 1,
                                 f"only the planted include fails:\n{output}")


if __name__ == "__main__":
    unittest.main()
