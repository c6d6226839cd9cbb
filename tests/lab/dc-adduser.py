# SPDX-License-Identifier: GPL-3.0-or-later
# Adds a user to the lab's domain controller, its password read from standard input (never on a
# command line): dc-adduser.py SMB.CONF USER
import sys

from samba.auth import system_session
from samba.param import LoadParm
from samba.samdb import SamDB

conf, user = sys.argv[1], sys.argv[2]
password = sys.stdin.readline().rstrip("\n")
lp = LoadParm()
lp.load(conf)
SamDB(url=lp.private_path("sam.ldb"), session_info=system_session(), lp=lp).newuser(user, password)
