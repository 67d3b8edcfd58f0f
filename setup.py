"""The build step of `pip install .`: CMake builds the compiled part of the
Python module (the target vorna_python) in build-pip/, and setuptools packs
it with python/vorna into the wheel. The version is the CMake project's.

Environment: VORNA_PIP_BUILD_DIR (the CMake build directory, default
build-pip beside this file), CMAKE_BUILD_PARALLEL_LEVEL (jobs, default the
processors this process may use)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(vorna VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("VORNA_PIP_BUILD_DIR") or ROOT / "build-pip").resolve()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        # Only what the module needs: no window, tests or benchmarks; the
        # module for the interpreter that runs pip (a virtual environment's
        # included).
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DVORNA_PYTHON=ON", "-DVORNA_GUI=OFF",
                        "-DVORNA_BENCH=OFF", "-DBUILD_TESTING=OFF"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "vorna_python", "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "vorna").glob("_vorna*.so"))
        if not built:
            raise RuntimeError(f"the CMake build left no compiled module in {build_dir / 'python' / 'vorna'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


def _made(path):
    path.mkdir(parents=True, exist_ok=True)
    return path


# setuptools' own build tree goes beside CMake's, not into the build/ of
# scripts/setup.sh.
setup(version=project_version(), packages=["vorna"], package_dir={"": "python"},
      ext_modules=[CMakeExtension("vorna._vorna")], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(Path("build-pip") / "setuptools")},
               "egg_info": {"egg_base": str(_made(Path("build-pip")))}})
