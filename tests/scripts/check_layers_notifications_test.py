#!/usr/bin/env python3
"""scripts/check-layers against a copy of src/: a notification's name written as text outside the catalogue
(app/NotificationCatalogue) fails it, where a post, an observer or a list entry names it.

A case is one row of PLANTED: its name, what is planted (path below src/ -> text added to the end of that file),
and a regular expression that a line of the checker's output must match.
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

NAMED = r": names a notification as text: "

PLANTED = [
    ("a post of a name as text",
     {"shell/MainVC.cpp": 'void plantedPost() { vemora::notificationCenter().post("hideMenu"); }\n'},
     r'^src/shell/MainVC\.cpp:\d+' + NAMED + r'.*post\("hideMenu"\)'),
    ("a queued post of a name as text",
     {"podcasts/PodcastManager.cpp": 'void plantedQueue() { vemora::queuePost("reloadPodcastItems"); }\n'},
     r'^src/podcasts/PodcastManager\.cpp:\d+' + NAMED + r'.*queuePost\("reloadPodcastItems"\)'),
    ("a queued pair of a name as text",
     {"cloud/FavoriteManager.cpp": 'void plantedPairs() { vemora::queuePosts({{"reloadFavorites", {}}}); }\n'},
     r'^src/cloud/FavoriteManager\.cpp:\d+' + NAMED + r'.*queuePosts\(\{\{"reloadFavorites"'),
    ("a closure observer of a name as text",
     {"feeds/ChannelManager.cpp":
      'auto plantedToken = vemora::addNotificationObserver("playRadio", nullptr, nullptr, nullptr);\n'},
     r'^src/feeds/ChannelManager\.cpp:\d+' + NAMED + r'.*addNotificationObserver\("playRadio"'),
    ("an observer-list entry of a name as text, over two lines",
     {"tabs/ListVC.cpp": 'std::vector<vemora::Notification> plantedList = {{"resetView",\n'
                         '    [](const PostedNotification&) {}}};\n'},
     r'^src/tabs/ListVC\.cpp:\d+' + NAMED + r'.*\{\{"resetView",'),
    ("an observer-list entry through handlerOf",
     {"menu/SidebarVC.cpp": 'void SidebarVC::plantedEntry() { notifications_.push_back({"reloadFavorites", '
                            'handlerOf(this, &SidebarVC::reloadFavorites)}); }\n'},
     r'^src/menu/SidebarVC\.cpp:\d+' + NAMED + r'.*\{"reloadFavorites", handlerOf'),
    ("a constant holding a name",
     {"playback/LiveTVManager.h": 'static constexpr const char* kPlantedNotification = "ShowLiveVideoNotification";\n'},
     r'^src/playback/LiveTVManager\.h:\d+' + NAMED + r'.*kPlantedNotification = '),
]

# Texts that name no notification in code: a name in a comment, a typed post, a key-value observer.
HARMLESS = {
    "shell/MainVC.cpp": '// Posts "hideMenu" when the menu closes: post("hideMenu") in the old words.\n'
                        'void plantedTyped() { vemora::post<vemora::notes::HideMenu>(); }\n',
    "playback/AudioManager.cpp": 'void plantedKeyValue(platform::AudioSession& session, '
                                 'std::shared_ptr<platform::KeyValueObserver> o) {\n'
                                 '    session.addObserver(o, kOutputVolume);\n}\n',
}


def run_checker(root):
    result = subprocess.run([sys.executable, str(CHECKER), "--root", str(root)], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stdout + result.stderr


class CheckLayersNotificationNames(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="check-layers-notes-"))
        self.addCleanup(shutil.rmtree, self.folder)

    def copy_of_src(self, name, plants):
        root = self.folder / re.sub(r"\W+", "-", name)
        shutil.copytree(ROOT / "src", root / "src")
        for path, text in plants.items():
            with open(root / "src" / path, "a", encoding="utf-8") as file:
                file.write("\n" + text)
        return root

    def test_the_source_and_harmless_texts_pass(self):
        code, output = run_checker(self.copy_of_src("harmless", HARMLESS))
        self.assertNotIn(NAMED, output)
        self.assertEqual(code, 0, output)

    def test_each_planted_name_fails_with_its_place(self):
        for name, plants, expected in PLANTED:
            with self.subTest(name):
                code, output = run_checker(self.copy_of_src(name, plants))
                self.assertEqual(code, 1, output)
                self.assertRegex(output, re.compile(expected, re.MULTILINE))


if __name__ == "__main__":
    unittest.main()
