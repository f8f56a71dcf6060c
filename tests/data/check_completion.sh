# Runs the bash completion function on command lines, as bash does on Tab.
# Usage: check_completion.sh COMPLETION_SCRIPT BIN_DIR
set -u
source "$1"
PATH=$2:$PATH
failed=0

# expect "WANTED" WORD...: completing the last word gives WANTED (sorted, one space).
expect()
{
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _corvane
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    if [ "$got" != "$wanted" ]; then
        echo "completing [$*]: got [$got], wanted [$wanted]"
        failed=1
    fi
}

expect "--help --version config get list" corvane ""
expect "get" corvane g
expect "--checksum" corvane get --c
expect "--checksum --help --no-mirrors -d -i -n -o -q" corvane get http://h/f -
expect "md5=" corvane get --checksum m
expect "1 10 11 12 13 14 15 16 17 18 19" corvane get -n 1
expect "" corvane list ""

# Setting names come from the program itself.
expect "MaxSimultaneousDownloads" corvane config MaxSim
expect "SplitParts" corvane config Split
expect "" corvane config SplitParts ""
expect "false true" corvane config TryLocalMirrorlist ""
expect "false" corvane config ShowSaveDialog f
expect "" corvane config SplitParts 4 ""
names=$(corvane config --names | sort | paste -sd' ')
expect "$names" corvane config ""
case " $names " in *" RetryTimes "*) ;; *) echo "corvane config --names lacks RetryTimes: $names"; failed=1 ;; esac

# Files and folders for the options that name one.
dir=$(mktemp -d)
mkdir "$dir/isos" && touch "$dir/list.txt" "$dir/issue"
expect "$dir/isos $dir/issue" corvane get -i "$dir/is"
expect "$dir/isos" corvane get -d "$dir/is"
expect "$dir/list.txt" corvane get -o "$dir/l"
rm -rf "$dir"
exit $failed
