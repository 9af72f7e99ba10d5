# fish completion for zelstrip(1): the first argument is a results file (a
# name ending .ZEL in any letter case, or a folder on the way to one), or
# - for the filter form; the second is the skip factor, 1 to 65535.
function __zelstrip_results_files
    set -l token (commandline -ct)
    for path in $token*
        if test -d $path
            echo $path/
        else if string match -qi -- '*.zel' $path
            echo $path
        end
    end
end

function __zelstrip_argument
    # The number of the argument being typed: 1 for the results file.
    set -l before (commandline -opc)
    test (count $before) -eq $argv[1]
end

complete -c zelstrip -f
complete -c zelstrip -n '__zelstrip_argument 1' -a '(__zelstrip_results_files)'
complete -c zelstrip -n '__zelstrip_argument 1' -a - -d 'the results file on standard input'
complete -c zelstrip -n '__zelstrip_argument 2' -a '1 2 10' -d 'skip factor, 1 to 65535'
complete -c zelstrip -n '__zelstrip_argument 1' -s h -l help -d 'show the usage text'
complete -c zelstrip -n '__zelstrip_argument 1' -l version -d 'show the version line'
