# bash completion for kestrune-cli                                   -*- shell-script -*-
# Commands, device kinds, each command's options and their values, scenario files for run.

_kestrune_cli()
{
    local cur prev words cword
    _init_completion || return

    # The command: "send KIND" or one word.
    local command="" kind="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                elif [[ $command == send && -z $kind ]]; then
                    kind=${words[i]}
                fi
                ;;
        esac
    done

    # Values of the option before the cursor.
    case $prev in
        --host)
            _known_hosts_real -- "$cur"
            return
            ;;
        --event-type)
            COMPREPLY=($(compgen -W '1 2' -- "$cur"))
            return
            ;;
        --code)
            COMPREPLY=($(compgen -W '200 404 500' -- "$cur"))
            return
            ;;
        --cacert | --tls-cert | --tls-key)
            _filedir '@(pem|crt|cer|key)'
            return
            ;;
        --junit)
            _filedir xml
            return
            ;;
        --json)
            _filedir '@(jsonl|json)'
            return
            ;;
        --html)
            _filedir '@(html|htm)'
            return
            ;;
        --data)
            _filedir '@(csv|json)'
            return
            ;;
        --port | --camera | --login | --device-id | --terminal-key | --terminal-name | \
            --preset | --description | --clips | --count | --duration | --rate | --interval | \
            --concurrency | --source | --only | --var | --from-port | --speed | --fault | \
            --fault-every | --fault-after | --fault-probability | --seed)
            return # free text: nothing to offer
            ;;
    esac

    # Options of every repeated send, and of the HTTP bell's TLS.
    local repeat='--count --duration --rate --interval --concurrency --source --verbose
        --fault --fault-every --fault-after --fault-probability --seed'
    local tls='--tls --cacert --insecure'

    case $command in
        "")
            COMPREPLY=($(compgen -W 'send newsol audioclips run validate replay serve --help --version' -- "$cur"))
            ;;
        send)
            if [[ -z $kind ]]; then
                COMPREPLY=($(compgen -W 'idm itg twowins newkorea hitek http --help' -- "$cur"))
            elif [[ $kind == http ]]; then
                COMPREPLY=($(compgen -W "--host --port --login --event-type --device-id
                    --terminal-key --terminal-name --preset --description $tls $repeat --help" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "--host --port --camera $repeat --help" -- "$cur"))
            fi
            ;;
        newsol)
            COMPREPLY=($(compgen -W '--port --fault --fault-every --fault-after
                --fault-probability --seed --help' -- "$cur"))
            ;;
        audioclips)
            COMPREPLY=($(compgen -W '--port --clips --code --tls-cert --tls-key --fault --fault-every
                --fault-after --fault-probability --seed --help' -- "$cur"))
            ;;
        serve)
            if [[ $prev == --state ]]; then
                _filedir -d
            elif [[ $prev == --token-file ]]; then
                _filedir
            else
                COMPREPLY=($(compgen -W '--listen --state --token-file --help' -- "$cur"))
            fi
            ;;
        run)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--junit --json --html --data --only --var --verbose --help' -- "$cur"))
            else
                _filedir '@(yaml|yml)'
            fi
            ;;
        validate)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--var --help' -- "$cur"))
            else
                _filedir '@(yaml|yml)'
            fi
            ;;
        replay)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--host --port --from-port --speed --connections-at-once
                    --capture --capture-limit --help' -- "$cur"))
            else
                _filedir '@(pcap|pcapng|cap)'
            fi
            ;;
    esac
} &&
    complete -F _kestrune_cli kestrune-cli

# ex: filetype=sh
