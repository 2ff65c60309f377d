#!/usr/bin/env bash
# O download das fontes da simdjson (scripts/instalar-dependencias, que chama
# scripts/baixar-fontes) com um apt-get e um dpkg-query falsos à frente no
# PATH: nada de rede nem do apt de verdade. Os scripts rodam de uma cópia num
# diretório temporário, com o build-fontes/ e o build/ dela.
#   bash tests/teste_fontes.sh CASO   (os casos estão no fim)
set -euo pipefail
projeto=$(cd "$(dirname "$0")/.." && pwd)
caso=$1

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
raiz="$trabalho/cofrali"
fontes="$raiz/build-fontes"
registro="$raiz/build/instalacao.log"
chamadas="$trabalho/chamadas"
mkdir -p "$raiz/scripts" "$trabalho/falsos"
cp "$projeto/scripts/instalar-dependencias" "$projeto/scripts/baixar-fontes" "$projeto/scripts/fontes-completas.bash" \
  "$raiz/scripts/"
: > "$chamadas"

# O apt-get falso anota cada chamada e faz o que APT_FALSO pede: "certo"
# desempacota a simdjson inteira; "metade" desempacota parte dela e falha,
# como o dpkg-source com o disco cheio; "morto" desempacota parte dela e mata
# o grupo de processos inteiro, como um kill -9 ou a máquina desligada;
# "sem-fonte", "sem-rede" e "sem-espaco" falham com as linhas E: do apt; e
# "sem-pacote" falha na instalação.
cat > "$trabalho/falsos/apt-get" <<'FALSO'
#!/usr/bin/env bash
set -euo pipefail
echo "$*" >> "$CHAMADAS"
comando=
pedidos=()
for argumento in "$@"; do
  case $argumento in
    update | install | source) comando=$argumento ;;
    *=*) pedidos+=("$argumento") ;;
  esac
done
case "$comando:$APT_FALSO" in
  update:sem-espaco)
    echo "Reading package lists..."
    echo "E: Write error - write (28: No space left on device)" >&2
    exit 100 ;;
  update:*)
    echo "Reading package lists..." ;;
  install:sem-pacote)
    echo "Reading package lists..."
    echo "E: Unable to locate package libcsv-dev" >&2
    exit 100 ;;
  install:*) ;;
  source:sem-fonte)
    echo "Reading package lists..."
    echo "E: Unable to find a source package for ${pedidos[0]}" >&2
    exit 100 ;;
  source:sem-rede)
    echo "Reading package lists..."
    echo "Err:1 http://deb.debian.org/debian bookworm/main simdjson 3.0.1-1 (dsc)"
    echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/s/simdjson/simdjson_3.0.1-1.dsc  Could not resolve 'deb.debian.org'" >&2
    echo "E: Failed to fetch some archives." >&2
    exit 100 ;;
  source:*)
    for pedido in "${pedidos[@]}"; do
      fonte=${pedido%%=*}
      versao=${pedido#*=}
      dir="$fonte-${versao%-*}"
      echo "Get:1 http://deb.debian.org/debian bookworm/main $fonte $versao (dsc)"
      echo "dsc de $versao" > "${fonte}_$versao.dsc"
      echo "tar de ${versao%-*}" > "${fonte}_${versao%-*}.orig.tar.gz"
      echo "dpkg-source: info: extracting $fonte in $dir"
      mkdir -p "$dir/singleheader"
      case $APT_FALSO in
        certo)
          echo "// simdjson.cpp de $versao" > "$dir/singleheader/simdjson.cpp"
          echo "// simdjson.h de $versao" > "$dir/singleheader/simdjson.h" ;;
        metade)
          echo "// simdjson.cpp pela me" > "$dir/singleheader/simdjson.cpp"
          echo "dpkg-source: error: tar -xf - --no-same-permissions --no-same-owner subprocess returned exit status 2" >&2
          echo "E: Unpack command 'dpkg-source --no-check -x ${fonte}_$versao.dsc' failed." >&2
          exit 100 ;;
        morto)
          echo "// simdjson.cpp pela me" > "$dir/singleheader/simdjson.cpp"
          kill -KILL 0 ;;
      esac
    done ;;
esac
FALSO
# O dpkg-query falso: todos os pacotes instalados, menos os de
# PACOTES_FALTAM, e qualquer -dev na versão 3.0.1-1.
cat > "$trabalho/falsos/dpkg-query" <<'FALSO'
#!/usr/bin/env bash
set -euo pipefail
formato=
for argumento in "$@"; do
  case $argumento in
    -W) ;;
    -f=*) formato=${argumento#-f=} ;;
    *) case $formato in
         *Status*) [[ " ${PACOTES_FALTAM:-} " == *" $argumento "* ]] || echo "$argumento:install ok installed" ;;
         *Version*) printf '3.0.1-1' ;;
       esac ;;
  esac
done
FALSO
printf '#!/bin/sh\nexec "$@"\n' > "$trabalho/falsos/sudo"
chmod +x "$trabalho/falsos/"*
export PATH="$trabalho/falsos:$PATH" CHAMADAS="$chamadas"

falhar() {
  echo "teste_fontes.sh $caso: $*" >&2
  exit 1
}
# Roda o instalar-dependencias com o apt-get falso no modo dado; guarda o
# status, a saída padrão e a saída de erros.
instalar() {
  status=0
  APT_FALSO=$1 bash "$raiz/scripts/instalar-dependencias" programa > "$trabalho/saida" 2> "$trabalho/erros" || status=$?
}
conferir_status() {
  [ "$status" -eq "$1" ] || { cat "$trabalho/erros" >&2; falhar "status $status, esperado $1"; }
}
# Compara exatamente o arquivo ARQUIVO com o texto esperado.
conferir_texto() {
  local arquivo=$1 esperado=$2 nome=$3
  printf '%s' "$esperado" > "$trabalho/esperado"
  cmp -s "$arquivo" "$trabalho/esperado" ||
    { diff "$trabalho/esperado" "$arquivo" >&2 || true; falhar "$nome: diferente do esperado"; }
}
conferir_chamadas() {
  conferir_texto "$chamadas" "$1" "as chamadas ao apt-get"
  : > "$chamadas"
}
# O que há em build-fontes/, os ocultos também, um por linha.
conferir_build_fontes() {
  (cd "$fontes" && find . -mindepth 1 | LC_ALL=C sort) > "$trabalho/build-fontes"
  conferir_texto "$trabalho/build-fontes" "$1" "o conteúdo de build-fontes/"
}
baixado='./simdjson-3.0.1
./simdjson-3.0.1/singleheader
./simdjson-3.0.1/singleheader/simdjson.cpp
./simdjson-3.0.1/singleheader/simdjson.h
./simdjson_3.0.1-1.dsc
./simdjson_3.0.1.orig.tar.gz
'
# A simdjson que o modo "certo" desempacota, inteira e no lugar; e uma
# segunda vez não chama o apt nem diz nada.
conferir_baixada() {
  conferir_build_fontes "$baixado"
  conferir_texto "$fontes/simdjson-3.0.1/singleheader/simdjson.cpp" $'// simdjson.cpp de 3.0.1-1\n' "o simdjson.cpp"
  instalar certo
  conferir_status 0
  conferir_texto "$trabalho/erros" "" "a saída de erros da segunda vez"
  conferir_chamadas ""
  APT_FALSO=certo bash "$raiz/scripts/baixar-fontes" "$fontes" simdjson:libsimdjson-dev > "$trabalho/saida"
  conferir_texto "$trabalho/saida" "$fontes/simdjson-3.0.1"$'\n' "a saída do baixar-fontes"
  conferir_chamadas ""
}
baixando=$'Baixando as fontes de simdjson do Debian (só na primeira vez)…\n'

case $caso in
  # Desempacotou pela metade e falhou: nada fica em build-fontes/, a tela
  # diz o que o apt disse, e a vez seguinte baixa de novo e dá certo.
  InterrompidaNaoContaComoBaixada)
    instalar metade
    conferir_status 1
    conferir_texto "$trabalho/erros" "${baixando}Reading package lists...
Get:1 http://deb.debian.org/debian bookworm/main simdjson 3.0.1-1 (dsc)
dpkg-source: info: extracting simdjson in simdjson-3.0.1
dpkg-source: error: tar -xf - --no-same-permissions --no-same-owner subprocess returned exit status 2
E: Unpack command 'dpkg-source --no-check -x simdjson_3.0.1-1.dsc' failed.
scripts/instalar-dependencias: o apt-get source não baixou simdjson (E: Unpack command 'dpkg-source --no-check -x simdjson_3.0.1-1.dsc' failed.); o registro inteiro está em $registro
" "a saída de erros"
    conferir_chamadas $'update -q\nsource -q simdjson=3.0.1-1\n'
    conferir_build_fontes ""
    instalar certo
    conferir_status 0
    conferir_texto "$trabalho/erros" "$baixando" "a saída de erros"
    conferir_chamadas $'update -q\nsource -q simdjson=3.0.1-1\n'
    conferir_baixada ;;

  # Morto no meio (nenhum trap roda): o que sobrou não conta como baixado, e
  # a vez seguinte baixa de novo e não deixa o que sobrou.
  MortaNoMeioNaoContaComoBaixada)
    status=0
    # O bash que espera diria "Killed" na saída de erros do teste.
    { APT_FALSO=morto setsid bash "$raiz/scripts/instalar-dependencias" programa > "$trabalho/saida" 2> "$trabalho/erros" ||
        status=$?; } 2>/dev/null
    conferir_status 137
    conferir_chamadas $'update -q\nsource -q simdjson=3.0.1-1\n'
    [ -z "$(cd "$fontes" && find . -mindepth 1 -maxdepth 1 -name 'simdjson-*')" ] ||
      falhar "um simdjson-*/ ficou em build-fontes/ depois de um kill -9"
    instalar certo
    conferir_status 0
    conferir_texto "$trabalho/erros" "$baixando" "a saída de erros"
    conferir_chamadas $'update -q\nsource -q simdjson=3.0.1-1\n'
    conferir_baixada ;;

  # O que uma versão antiga deste script deixou ao ser interrompida: sem
  # os dois arquivos de singleheader/, é apagado e baixado de novo.
  IncompletaDeAntesEhRefeita)
    # Cada linha: os arquivos que sobraram em simdjson-3.0.1/ (nenhum, um
    # diretório vazio).
    while IFS= read -r sobras; do
      rm -rf "$fontes" "$raiz/build"
      mkdir -p "$fontes/simdjson-3.0.1"
      for arquivo in $sobras; do
        mkdir -p "$(dirname "$fontes/simdjson-3.0.1/$arquivo")"
        echo "sobra" > "$fontes/simdjson-3.0.1/$arquivo"
      done
      instalar certo
      conferir_status 0
      conferir_texto "$trabalho/erros" "$baixando" "a saída de erros com as sobras '$sobras'"
      conferir_chamadas $'update -q\nsource -q simdjson=3.0.1-1\n'
      conferir_baixada
    done <<'CASOS'

CMakeLists.txt
singleheader/simdjson.h
singleheader/simdjson.cpp
CMakeLists.txt debian/control singleheader/simdjson.cpp
CASOS
    ;;

  # A linha final diz as linhas E: que o apt escreveu nesta vez (e só as
  # desta vez: as falhas rodam uma depois da outra, no mesmo registro).
  FalhaDoAptDizALinhaE)
    while IFS='|' read -r modo faltam esperadas esperado; do
      PACOTES_FALTAM=$faltam instalar "$modo"
      conferir_status 1
      tail -n 1 "$trabalho/erros" > "$trabalho/ultima"
      conferir_texto "$trabalho/ultima" "scripts/instalar-dependencias: $esperado; o registro inteiro está em $registro
" "a última linha da saída de erros com o apt-get em $modo"
      printf -v esperadas '%b' "$esperadas"
      conferir_chamadas "$esperadas"
      conferir_build_fontes ""
    done <<'CASOS'
sem-fonte||update -q\nsource -q simdjson=3.0.1-1\n|o apt-get source não baixou simdjson (E: Unable to find a source package for simdjson=3.0.1-1)
sem-espaco||update -q\n|o apt-get source não baixou simdjson (E: Write error - write (28: No space left on device))
sem-rede||update -q\nsource -q simdjson=3.0.1-1\n|o apt-get source não baixou simdjson (E: Failed to fetch http://deb.debian.org/debian/pool/main/s/simdjson/simdjson_3.0.1-1.dsc  Could not resolve 'deb.debian.org' E: Failed to fetch some archives.)
sem-pacote|libcsv-dev|update -q\ninstall -y -q --no-install-recommends libcsv-dev\n|o apt não instalou libcsv-dev (E: Unable to locate package libcsv-dev)
CASOS
    ;;

  *) falhar "caso desconhecido" ;;
esac
