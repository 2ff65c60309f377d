#!/usr/bin/env bash
# A completação do bash (empacotamento/cofrali.bash-completion) chamada como
# o bash a chama num Tab: COMP_WORDS com a linha até o cursor, COMP_CWORD na
# última palavra, e o COMPREPLY comparado com o esperado de cada linha das
# tabelas abaixo. O cofrali da linha é o compilado, à frente no PATH com o
# nome cofrali, num diretório preparado: nada do pacote instalado.
#   bash tests/teste_completacao.sh EXECUTAVEL CASO   (os casos estão no fim)
set -euo pipefail
projeto=$(cd "$(dirname "$0")/.." && pwd)
executavel=$1
caso=$2

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
mkdir "$trabalho/bin"
ln -s "$executavel" "$trabalho/bin/cofrali"
export PATH="$trabalho/bin:$PATH"

falhar() {
  echo "teste_completacao.sh $caso: $*" >&2
  exit 1
}

# shellcheck source=../empacotamento/cofrali.bash-completion
source "$projeto/empacotamento/cofrali.bash-completion"
[ "$(complete -p cofrali)" = "complete -F _completar_cofrali cofrali" ] ||
  falhar "o arquivo registrou outra coisa para o cofrali: $(complete -p cofrali 2>&1)"
# O compopt só funciona dentro de um Tab de verdade: aqui ele anota o pedido,
# e o caso confere se os nomes foram tratados como nomes de arquivo (o bash
# então os cita e põe a barra nos diretórios).
compopt() {
  modo="$*"
}

# Cada linha da tabela na entrada: as palavras da linha de comando até o
# cursor | o COMPREPLY esperado, em qualquer ordem | o pedido ao compopt
# (vazio: nenhum). As palavras são escritas como no shell ('' é a palavra
# vazia, onde o cursor está depois de um espaço).
conferir_tabela() {
  local linha esperado modo_esperado palavras esperados
  while IFS='|' read -r linha esperado modo_esperado; do
    eval "palavras=($linha)"
    eval "esperados=($esperado)"
    modo_esperado=$(echo $modo_esperado)
    COMP_WORDS=("${palavras[@]}")
    COMP_CWORD=$(( ${#palavras[@]} - 1 ))
    COMPREPLY=()
    modo=
    _completar_cofrali cofrali "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local obtido previsto
    obtido=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
    previsto=$(printf '%s\n' "${esperados[@]}" | LC_ALL=C sort)
    [ "$obtido" = "$previsto" ] ||
      falhar "em '$linha' (em $PWD): esperado [${previsto//$'\n'/, }], veio [${obtido//$'\n'/, }]"
    [ "$modo" = "$modo_esperado" ] ||
      falhar "em '$linha': esperado o compopt '$modo_esperado', veio '$modo'"
  done
}

todas='--help -h --version -V --arquivo --resumo --historico --versoes --desfazer --restaurar --exportar --importar --listar --buscar --ordem --relatorio --'
case $caso in
  # As opções, com o que já está na linha; depois de "--" o cofrali não
  # aceita mais nada, a não ser que ele seja o valor de uma opção.
  Opcoes)
    cd "$trabalho"
    conferir_tabela <<CASOS
cofrali ''                       | $todas |
cofrali -                        | $todas |
cofrali --                       | --help --version --arquivo --resumo --historico --versoes --desfazer --restaurar --exportar --importar --listar --buscar --ordem --relatorio -- |
cofrali --ver                    | --version --versoes |
cofrali --d                      | --desfazer |
cofrali --a                      | --arquivo |
cofrali --arquivo x.json --h     | --help --historico |
cofrali --r                      | --resumo --restaurar --relatorio |
cofrali --hi                     | --historico |
cofrali -V                       | -V |
cofrali --x                      | |
cofrali --versoes --h            | --help --historico |
cofrali -h ''                    | $todas |
cofrali -- ''                    | |
cofrali -- --h                   | |
cofrali --versoes -- ''          | |
cofrali --restaurar 2 --h        | --help --historico |
cofrali --restaurar = 2 --h      | --help --historico |
cofrali --exportar -- --h        | --help --historico |
cofrali --importar x.csv -- ''   | |
cofrali --listar --ordem ''      | valor nome id |
cofrali --listar --ordem n       | nome |
cofrali --ordem = v              | valor |
cofrali --buscar ''              | |
cofrali --buscar x --o           | --ordem |
CASOS
    ;;

  # --restaurar completa com a primeira coluna de "cofrali --versoes", aqui
  # doze versões feitas por doze investimentos criados; com ou sem o "=".
  Versoes)
    mkdir "$trabalho/dados"
    cd "$trabalho/dados"
    for i in $(seq 12); do printf '4\nnome %s\n%s\n' "$i" "$i"; done | cofrali > /dev/null 2>&1
    conferir_tabela <<'CASOS'
cofrali --restaurar ''             | 1 2 3 4 5 6 7 8 9 10 11 12 |
cofrali --restaurar 1              | 1 10 11 12 |
cofrali --restaurar 12             | 12 |
cofrali --restaurar 13             | |
cofrali --restaurar x              | |
cofrali --restaurar =              | 1 2 3 4 5 6 7 8 9 10 11 12 |
cofrali --restaurar = ''           | 1 2 3 4 5 6 7 8 9 10 11 12 |
cofrali --restaurar = 1            | 1 10 11 12 |
cofrali --versoes --restaurar 9    | 9 |
cofrali -- --restaurar ''          | |
CASOS
    # Com --arquivo antes, os números são os das versões daquele arquivo: aqui
    # três, de outro diretório, com ou sem o "=", e ~/ é a casa.
    mkdir "$trabalho/outro"
    for i in $(seq 3); do printf '4\nnome %s\n%s\n' "$i" "$i"; done |
      cofrali --arquivo ../outro/dados.json > /dev/null 2>&1
    HOME=$trabalho conferir_tabela <<'CASOS'
cofrali --arquivo ../outro/dados.json --restaurar ''    | 1 2 3 |
cofrali --arquivo = ../outro/dados.json --restaurar 1   | 1 |
cofrali --arquivo ~/outro/dados.json --restaurar ''     | 1 2 3 |
cofrali --arquivo ../nao/ha.json --restaurar ''         | |
cofrali --arquivo ../outro/dados.json --versoes --restaurar = '' | 1 2 3 |
CASOS
    ;;

  # Sem versões, a frase que "cofrali --versoes" diz não vira completação;
  # nem sem o arquivo de dados, nem com uma lista que ainda não mudou.
  SemVersoes)
    mkdir "$trabalho/vazio" "$trabalho/lista"
    printf '[{"id": 1, "nome": "a", "valor": 1}]' > "$trabalho/lista/investimentos.json"
    for diretorio in vazio lista; do
      cd "$trabalho/$diretorio"
      conferir_tabela <<'CASOS'
cofrali --restaurar ''             | |
cofrali --restaurar = ''           | |
CASOS
    done ;;

  # --exportar completa com qualquer nome de arquivo; --importar, só com os
  # .csv (em qualquer caixa) e os diretórios, para chegar a eles.
  Arquivos)
    mkdir -p "$trabalho/arquivos/pasta/sub" "$trabalho/arquivos/outra pasta" "$trabalho/arquivos/lista.csv"
    cd "$trabalho/arquivos"
    touch a.csv B.CSV c.Csv notas.txt csv "planilha 2.csv" pasta/dentro.csv pasta/x.txt
    conferir_tabela <<CASOS
cofrali --importar ''              | a.csv B.CSV c.Csv 'planilha 2.csv' lista.csv pasta 'outra pasta' | -o filenames
cofrali --importar p               | 'planilha 2.csv' pasta | -o filenames
cofrali --importar pasta/          | pasta/dentro.csv pasta/sub | -o filenames
cofrali --importar n               | | -o filenames
cofrali --importar c               | c.Csv | -o filenames
cofrali --importar lista           | lista.csv | -o filenames
cofrali --importar = p             | 'planilha 2.csv' pasta | -o filenames
cofrali --exportar ''              | a.csv B.CSV c.Csv csv notas.txt 'planilha 2.csv' lista.csv pasta 'outra pasta' | -o filenames
cofrali --exportar n               | notas.txt | -o filenames
cofrali --exportar pasta/          | pasta/dentro.csv pasta/x.txt pasta/sub | -o filenames
cofrali --exportar =               | a.csv B.CSV c.Csv csv notas.txt 'planilha 2.csv' lista.csv pasta 'outra pasta' | -o filenames
cofrali --exportar x.csv ''        | $todas |
cofrali --arquivo n                | notas.txt | -o filenames
cofrali --arquivo = pasta/         | pasta/dentro.csv pasta/x.txt pasta/sub | -o filenames
CASOS
    ;;

  # --relatorio completa só com os .html (em qualquer caixa) e os
  # diretórios, como --importar com os .csv.
  Relatorio)
    mkdir -p "$trabalho/relatorios/pasta" "$trabalho/relatorios/velho.html"
    cd "$trabalho/relatorios"
    touch r.html R2.HTML notas.txt html r.csv pasta/dentro.html
    conferir_tabela <<'CASOS'
cofrali --relatorio ''             | r.html R2.HTML pasta velho.html | -o filenames
cofrali --relatorio r              | r.html | -o filenames
cofrali --relatorio pasta/         | pasta/dentro.html | -o filenames
cofrali --relatorio = ''           | r.html R2.HTML pasta velho.html | -o filenames
cofrali --rel                      | --relatorio |
cofrali --relatorio r.html ''      | $todas |
CASOS
    ;;

  *) falhar "caso desconhecido" ;;
esac
