#!/usr/bin/env python3
"""scripts/check-layers against planted faults: a copy of src/ passes as it is, and fails, naming the file, once
one fault is planted in it. Run with the checkout's root folder as the argument."""

import pathlib
import shutil
import subprocess
import sys
import tempfile


def run_check(root, tree):
    return subprocess.run([sys.executable, str(root / "scripts" / "check-layers"), "--root", str(tree)],
                          capture_output=True, text=True)


def planted_services(root):
    """A service made or installed outside the composition. Returns the failures as text lines."""
    cases = [
        # (name, file below src/, line appended, text the report must name)
        ("a screen installs a service", "shell/TopBarVC.cpp",
         "void plantedInstall() { vemora::ChannelManager::install(nullptr); }",
         "src/shell/TopBarVC.cpp"),
        ("a screen makes a service", "tabs/ListVC.cpp",
         "auto plantedMake() { return vemora::PodcastManager::make(); }",
         "src/tabs/ListVC.cpp"),
        ("a service made with make_shared outside its files", "podcastpages/PodcastListPage.cpp",
         "auto plantedFolder() { return std::make_shared<vemora::FileManager>(); }",
         "src/podcastpages/PodcastListPage.cpp"),
        ("a service made on first use in its own file", "feeds/NetworkManager.cpp",
         "vemora::NetworkManager& plantedShared() { static auto made = vemora::NetworkManager::make(); return *made; }",
         "src/feeds/NetworkManager.cpp"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        clean = pathlib.Path(folder) / "clean"
        shutil.copytree(root / "src", clean / "src")
        result = run_check(root, clean)
        if result.returncode != 0:
            failures.append(f"the unchanged copy fails:\n{result.stdout}{result.stderr}")
            return failures
        for name, file, line, named in cases:
            tree = pathlib.Path(folder) / name.replace(" ", "-")
            shutil.copytree(clean, tree)
            with open(tree / "src" / file, "a", encoding="utf-8") as out:
                out.write("\n" + line + "\n")
            result = run_check(root, tree)
            if result.returncode != 1 or named not in result.stdout:
                failures.append(f"{name}: exit {result.returncode}, expected 1 naming {named}:\n{result.stdout}")
    return failures


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    failures = planted_services(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
