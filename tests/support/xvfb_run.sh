#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# xvfb-run -a ARGS..., looking for a free display from a number picked at random rather than
# from 99: a test whose server was started on the display that another test's server had just
# left could sometimes not reach it ("could not connect to display :99").
exec xvfb-run -a -n "$((100 + RANDOM % 800))" "$@"
